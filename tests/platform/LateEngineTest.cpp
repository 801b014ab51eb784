// The program links no web engine: the main window comes up without it, and
// the first Navigate loads it late, into a running application, where pages
// still load and fields still read.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "DocumentView.h"
#include "upload.h"

namespace {

bool webEngineLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) ADD_FAILURE() << "no /proc/self/maps";
  return maps.readAll().contains("libQt6WebEngineCore");
}

TEST(LateEngine, LoadsAtTheFirstNavigateAndServesThePage) {
  TForm1 form(QStringLiteral("http://portal.test"));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_FALSE(webEngineLoaded()) << "the main window needs no web engine";

  DocumentView view;
  view.resize(200, 100);
  view.show();
  EXPECT_FALSE(webEngineLoaded()) << "nor does a view before its first Navigate";

  view.Navigate(QStringLiteral("data:text/html,<form><input name=sid value=spaet></form>"));
  EXPECT_TRUE(webEngineLoaded());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.ReadyState() == 4; }, 15000));
  EXPECT_EQ(view.ReadField(QStringLiteral("sid")), QStringLiteral("spaet"));
}

}  // namespace
