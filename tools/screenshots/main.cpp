// zivazedo-screenshots [--job] [--windows] [FOLDER]
// Writes pictures of the windows as PNG files to FOLDER (default /tmp/shots):
// --job     the main window in each step of a whole job against the demo
//           portal: login, account, files chosen, uploaded, the box, account
//           with the files;
// --windows the Info, Help and Update windows.
// Without an option, both. Offscreen unless QT_QPA_PLATFORM says otherwise.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DemoPortal.h"
#include "DialogDriver.h"
#include "DocumentEngineLoader.h"
#include "MessageBoxWatcher.h"
#include "TLabel.h"
#include "TestFiles.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Version.h"
#include "VersionPageServer.h"
#include "upload.h"

namespace {

// Saves a picture of the window as FOLDER/name.png; false when it cannot.
bool save(QWidget* window, const QString& folder, const QString& name) {
  const QString path = folder + QStringLiteral("/") + name + QStringLiteral(".png");
  if (!window->grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("wrote %s\n", qPrintable(path));
  return true;
}

// The main window after a moment to paint what has just changed.
bool shoot(QWidget* window, const QString& folder, const QString& name) {
  QTest::qWait(300);
  return save(window, folder, name);
}

bool wholeJob(const QString& folder) {
  QTemporaryDir store;
  TestFiles files;
  zivazedo::demo::PortalOptions options;
  options.store = store.path().toStdString();
  zivazedo::demo::DemoPortal portal(options);
  const int port = portal.start();
  TForm1 form(QStringLiteral("http://127.0.0.1:%1").arg(port));
  form.show();
  bool ok = shoot(&form, folder, QStringLiteral("1-login"));

  form.Edit3->setText(QStringLiteral("demo"));
  form.MaskEdit1->setText(QStringLiteral("demo"));
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  QTest::qWait(1500);
  ok &= shoot(&form, folder, QStringLiteral("2-account"));

  QTest::mouseClick(form.Label10, Qt::LeftButton);
  QImage photo(640, 480, QImage::Format_RGB32);
  photo.fill(QColor(40, 90, 160));
  const QString photoPath = files.path(QStringLiteral("Bewerbungsfoto.jpg"));
  photo.save(photoPath, "JPG");
  const QString pdfPath = files.write(QStringLiteral("Lebenslauf.pdf"), QByteArray(1500000, 'x'));
  DialogDriver dialogs;
  dialogs.then(DialogDriver::choose(photoPath));
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  dialogs.then(DialogDriver::choose(pdfPath));
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  ok &= shoot(&form, folder, QStringLiteral("3-chosen"));

  MessageBoxWatcher boxes(false);
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return boxes.count() >= 1; }, 10000)) {
    std::fprintf(stderr, "the upload showed no box within 10 s\n");
    return false;
  }
  ok &= shoot(&form, folder, QStringLiteral("4-uploaded"));
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMessageBox*>(w) && w->isVisible()) {
      ok &= shoot(w, folder, QStringLiteral("5-box"));
    }
  }
  boxes.closeAll();
  QTest::qWait(200);
  QTest::mouseClick(form.Label15, Qt::LeftButton);
  QTest::qWait(1500);
  ok &= shoot(&form, folder, QStringLiteral("6-account-with-files"));
  return ok;
}

// Shows the window and saves it at once.
bool showAndSave(QWidget& window, const QString& folder, const QString& name) {
  window.show();
  return save(&window, folder, name);
}

bool otherWindows(const QString& folder) {
  ProgramVersion = QString::fromLatin1(kProgramVersion);

  TForm2 info;
  bool ok = showAndSave(info, folder, QStringLiteral("info"));
  TForm3 help;
  ok &= showAndSave(help, folder, QStringLiteral("help"));

  VersionPageServer server;
  MessageBoxWatcher boxes;
  TForm4 update(server.base());
  ok &= showAndSave(update, folder, QStringLiteral("update-start"));
  server.setVersion(kProgramVersion);
  QTest::mouseClick(update.Button1, Qt::LeftButton);
  ok &= showAndSave(update, folder, QStringLiteral("update-same"));

  TForm4 offer(server.base());
  server.setVersion("1.01");
  offer.show();
  QTest::mouseClick(offer.Button1, Qt::LeftButton);
  ok &= showAndSave(offer, folder, QStringLiteral("update-new"));
  return ok;
}

int usage() {
  std::fprintf(stderr, "usage: zivazedo-screenshots [--job] [--windows] [FOLDER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool job = false;
  bool windows = false;
  QString folder = QStringLiteral("/tmp/shots");
  bool folderGiven = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--job") == 0) {
      job = true;
    } else if (std::strcmp(argv[i], "--windows") == 0) {
      windows = true;
    } else if (argv[i][0] != '-' && !folderGiven) {
      folder = QString::fromLocal8Bit(argv[i]);
      folderGiven = true;
    } else {
      return usage();
    }
  }
  if (!job && !windows) job = windows = true;

  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Built in tools/screenshots/ of a build tree, two folders below the module
  // in platform/, where the program's own look-up does not reach.
  SetDocumentEngineModules({QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/../../platform/" ENGINE_FILE_NAME))});
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
    return 1;
  }
  bool ok = true;
  if (windows) ok &= otherWindows(folder);
  if (job) ok &= wholeJob(folder);
  return ok ? 0 : 1;
}
