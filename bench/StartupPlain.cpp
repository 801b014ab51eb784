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
  window.setFixedSize(604, 418);
  bench::FirstPaintReporter reporter(&window);
  bench::failAfterTimeout();
  window.show();
  return QApplication::exec();
}
