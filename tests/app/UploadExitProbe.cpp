// Runs the main window like the program entry does, starts an upload of one
// photo, and closes the window while the worker waits: for the portal
// ("server") or for the user to close its message box ("box").
// Usage: app_upload_exit_probe BASE PHOTO server|box
#include <unistd.h>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "upload.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const bool waitForBox = QByteArray(argv[3]) == "box";
  SessionId = QStringLiteral("X");
  auto* form = new TForm1(QString::fromLocal8Bit(argv[1]));
  form->show();
  form->Edit2->setText(QString::fromLocal8Bit(argv[2]));
  form->Button5Click();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, form, [&] {
    bool boxShown = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) boxShown = true;
    }
    if (waitForBox ? !boxShown : form->Button5->text() != QStringLiteral("Bitte warten")) return;
    poll.stop();
    // Give the request time to reach a server that holds it.
    QTimer::singleShot(waitForBox ? 0 : 300, form, [form] {
      std::printf("closing\n");
      std::fflush(stdout);
      form->close();
    });
  });
  poll.start(10);
  const int code = FinishProgram(QApplication::exec());
  delete form;
  return code;
}
