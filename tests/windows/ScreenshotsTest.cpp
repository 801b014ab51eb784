// Writes pictures of the Info, Help and Update windows to /tmp/shots for a
// look by eye against the layout. Not part of the normal run: start it with
//   windows_screenshots --gtest_also_run_disabled_tests
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTest>

#include "MessageBoxWatcher.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "VersionPageServer.h"

namespace {

void save(QWidget& window, const QString& name) {
  window.show();
  const QString path = QStringLiteral("/tmp/shots/%1.png").arg(name);
  EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
}

TEST(WindowScreenshots, DISABLED_WriteAll) {
  ASSERT_TRUE(QDir().mkpath(QStringLiteral("/tmp/shots")));
  ProgramVersion = QStringLiteral("1.02");

  TForm2 info;
  save(info, QStringLiteral("info"));
  TForm3 help;
  save(help, QStringLiteral("help"));

  VersionPageServer server;
  MessageBoxWatcher boxes;
  TForm4 update(server.base());
  save(update, QStringLiteral("update-start"));
  server.setVersion("1.02");
  QTest::mouseClick(update.Button1, Qt::LeftButton);
  save(update, QStringLiteral("update-same"));

  TForm4 offer(server.base());
  server.setVersion("1.01");
  offer.show();
  QTest::mouseClick(offer.Button1, Qt::LeftButton);
  save(offer, QStringLiteral("update-new"));
}

}  // namespace
