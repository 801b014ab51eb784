// The peer of bench_startup_form: a minimal Qt Widgets program that shows one
// empty window of the main window's size and reports its first paint. With
// --label the window shows one line of text, the least a window with text
// pays for its fonts.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include "FirstPaint.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QWidget window;
  // The main window: its 604 x 418 client area, menu bar and status bar.
  window.setFixedSize(604, 436);
  if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
    auto* label = new QLabel(QStringLiteral("Melden Sie sich mit Ihren Zugangsdaten an:"), &window);
    label->move(32, 96);
  }
  new bench::FirstPaintReporter("QWidget");
  bench::failAfterTimeout();
  window.show();
  return QApplication::exec();
}
