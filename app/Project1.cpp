// Program entry: creates the four windows and runs the event loop.
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <exception>

#include "ProgramProxy.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "WindowKit.h"
#include "upload.h"

namespace {

// Errors that no handler caught end up here: shown, and the program goes on.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      ShowUncaughtError(QString::fromUtf8(error.what()));
    } catch (...) {
      ShowUncaughtError(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
  }
};

// The portal the windows talk to. Only the end-to-end test build reads it from
// its environment (the test's portal runs on a free port); the program itself
// has its portal fixed when it is built.
QString portalBase() {
#ifdef ZIVAZEDO_PORTAL_FROM_ENVIRONMENT
  const QString base = qEnvironmentVariable("ZIVAZEDO_E2E_PORTAL");
  if (!base.isEmpty()) return base;
#endif
  return TForm1::defaultPortalBase();
}

}  // namespace

int main(int argc, char** argv) {
  // WebEngine refuses to start as root with its sandbox on.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zivazedo-Filemanager"));
  QGuiApplication::setDesktopFileName(QStringLiteral("zivazedo-filemanager"));
  // Also for the windows the program does not build itself, such as the
  // file dialogs.
  QApplication::setWindowIcon(programIcon());

  // The main window first: it sets ProgramVersion, which TForm4 reads.
  auto* form1 = new TForm1(portalBase());
  // One proxy decision for the pages and the uploads, before either begins.
  UseProgramProxy(DecidePortalProxy(portalBase()), *form1);
  Form2 = new TForm2();
  Form3 = new TForm3();
  Form4 = new TForm4(portalBase());
  form1->show();
  form1->PrepareLoginAfterFirstPaint();
  const int code = FinishProgram(QApplication::exec());
  delete Form4;
  delete Form3;
  delete Form2;
  delete form1;
  return code;
}
