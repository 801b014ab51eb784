// Not a check: writes pictures of the main window in each step of a whole job
// against the demo portal to /tmp/shots, for looking at them. Run with
// --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "DemoPortal.h"
#include "DialogDriver.h"
#include "MessageBoxWatcher.h"
#include "TLabel.h"
#include "upload.h"

namespace {

void shoot(QWidget* window, const QString& name) {
  QTest::qWait(300);
  QDir().mkpath(QStringLiteral("/tmp/shots"));
  window->grab().save(QStringLiteral("/tmp/shots/") + name + QStringLiteral(".png"));
}

TEST(Screenshots, DISABLED_WholeJob) {
  QTemporaryDir store;
  QTemporaryDir files;
  zivazedo::demo::PortalOptions options;
  options.store = store.path().toStdString();
  zivazedo::demo::DemoPortal portal(options);
  const int port = portal.start();
  TForm1 form(QStringLiteral("http://127.0.0.1:%1").arg(port));
  form.show();
  shoot(&form, QStringLiteral("1-login"));

  form.Edit3->setText(QStringLiteral("demo"));
  form.MaskEdit1->setText(QStringLiteral("demo"));
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  QTest::qWait(1500);
  shoot(&form, QStringLiteral("2-account"));

  QTest::mouseClick(form.Label10, Qt::LeftButton);
  QImage photo(640, 480, QImage::Format_RGB32);
  photo.fill(QColor(40, 90, 160));
  const QString photoPath = files.filePath(QStringLiteral("Bewerbungsfoto.jpg"));
  photo.save(photoPath, "JPG");
  const QString pdfPath = files.filePath(QStringLiteral("Lebenslauf.pdf"));
  QFile pdf(pdfPath);
  pdf.open(QIODevice::WriteOnly);
  pdf.write(QByteArray(1500000, 'x'));
  pdf.close();
  DialogDriver dialogs;
  dialogs.then(DialogDriver::choose(photoPath));
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  dialogs.then(DialogDriver::choose(pdfPath));
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  shoot(&form, QStringLiteral("3-chosen"));

  MessageBoxWatcher boxes(false);
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.count() >= 1; }, 10000));
  shoot(&form, QStringLiteral("4-uploaded"));
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMessageBox*>(w) && w->isVisible()) shoot(w, QStringLiteral("5-box"));
  }
  boxes.closeAll();
  QTest::qWait(200);
  QTest::mouseClick(form.Label15, Qt::LeftButton);
  QTest::qWait(1500);
  shoot(&form, QStringLiteral("6-account-with-files"));
}

}  // namespace
