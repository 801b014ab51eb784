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

// The web engine page of a view, found by class name: this test links no web
// engine, as the program does not.
QObject* enginePage(DocumentView* view) {
  for (QObject* child : view->findChildren<QObject*>())
    if (child->inherits("QWebEnginePage")) return child;
  return nullptr;
}

// Notes, at the first paint of a window, whether its login view's engine
// has been started by then.
class FirstPaintProbe : public QObject {
 public:
  explicit FirstPaintProbe(TForm1& form) : form_(form) { form.installEventFilter(this); }
  bool painted = false;
  bool pageAtPaint = false;
  bool libraryAtPaint = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted) {
      painted = true;
      pageAtPaint = enginePage(form_.WebBrowser1) != nullptr;
      libraryAtPaint = webEngineLoaded();
    }
    return false;
  }

 private:
  TForm1& form_;
};

// The program starts the login's engine once its window has painted: nothing
// of it before that paint, all of it soon after, and no page loaded by it.
TEST(LateEngine, StartsForTheLoginAfterTheFirstPaint) {
  const bool loadedBefore = webEngineLoaded();  // by an earlier test of this process
  TForm1 form(QStringLiteral("http://portal.test"));
  FirstPaintProbe probe(form);
  form.PrepareLoginAfterFirstPaint();
  form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return enginePage(form.WebBrowser1) != nullptr; }, 15000));
  EXPECT_TRUE(probe.painted);
  EXPECT_FALSE(probe.pageAtPaint);
  if (!loadedBefore) {
    EXPECT_FALSE(probe.libraryAtPaint);
  }
  EXPECT_TRUE(webEngineLoaded());
  EXPECT_EQ(form.WebBrowser1->ReadyState(), 0) << "preparing loads nothing";
  EXPECT_TRUE(form.WebBrowser1->url().isEmpty());
  EXPECT_TRUE(enginePage(form.WebBrowser1)->property("url").toUrl().isEmpty());
  // Showing an engine view switches how the window is drawn and maps it anew,
  // above the program's other windows: that waits for the first Navigate.
  for (QObject* child : form.findChildren<QObject*>())
    EXPECT_FALSE(child->inherits("QWebEngineView")) << "an engine view before any Navigate";

  form.WebBrowser1->Navigate(
      QStringLiteral("data:text/html,<form><input name=sid value=bereit></form>"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.WebBrowser1->ReadyState() == 4; }, 15000));
  EXPECT_EQ(form.WebBrowser1->ReadField(QStringLiteral("sid")), QStringLiteral("bereit"));
}

}  // namespace
