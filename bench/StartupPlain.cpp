// The peer of bench_startup_form: a minimal Qt Widgets program that shows one
// empty window of the main window's size and reports its first paint.
#include <QApplication>
#include <QWidget>
#include <cstdlib>

#include "FirstPaint.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QWidget window;
  // The main window: its 604 x 418 client area, menu bar and status bar.
  window.setFixedSize(604, 436);
  new bench::FirstPaintReporter("QWidget");
  bench::failAfterTimeout();
  window.show();
  return QApplication::exec();
}
