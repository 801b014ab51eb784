// Start-up of the program: creates the application and the four windows the
// way the program entry does, shows the main window offscreen and reports its
// first paint (see FirstPaint.h). The number of child processes at that point
// shows whether the web engine was started before any view needed it.
#include <unistd.h>

#include <QApplication>
#include <cstdlib>

#include "FirstPaint.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "upload.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zivazedo-Filemanager"));
  QGuiApplication::setDesktopFileName(QStringLiteral("zivazedo-filemanager"));

  auto* form1 = new TForm1();
  Form2 = new TForm2();
  Form3 = new TForm3();
  Form4 = new TForm4();
  bench::FirstPaintReporter reporter(form1);
  bench::failAfterTimeout();
  form1->show();
  return QApplication::exec();
}
