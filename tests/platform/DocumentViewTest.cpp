#include "BusyPage.h"
#include "DocumentEngineLoader.h"
#include "DocumentView.h"
#include "LoopbackServer.h"
#include "OpenUrl.h"
#include "OpenUrlRecorder.h"
#include "ScriptedServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;

// Longest time any page may take in these tests; only a fault reaches it.
constexpr int kPageLimitMs = 15000;

// A page whose one element covers it all in blue (so a test can see it drawn
// and click anywhere on it); a press on it sets the title to "geklickt".
std::string clickablePage(const std::string& tag, const std::string& attributes) {
  return "<html><body style=\"margin:0\"><" + tag + " " + attributes +
         " onmousedown=\"document.title='geklickt'\" style=\"position:fixed;left:0;top:0;"
         "width:100%;height:100%;display:block;background:#0000ff\">neu</" +
         tag + "></body></html>";
}

// Pages under /page/<name> come from a fixed table. /held/<name> answers
// "<form><input name=sid value=NAME>" only once the test releases <name>
// (or after 10 s, so no handler outlives a failed test for long).
class PageServer {
 public:
  PageServer() {
    server_.server().Get(R"(/page/(\w+))",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           const auto page = pages_.find(req.matches[1].str());
                           if (page == pages_.end()) {
                             res.status = 404;
                             return;
                           }
                           res.set_content(page->second.body, page->second.type);
                         });
    server_.server().Get(
        R"(/held/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
          const std::string name = req.matches[1].str();
          std::unique_lock<std::mutex> lock(mutex_);
          arrived_.insert(name);
          changed_.wait_for(lock, 10s, [&] { return released_.count(name) > 0 || stopping_; });
          answered_.insert(name);
          res.set_content("<form><input name=sid value=" + name + "></form>", "text/html");
        });
    server_.Start();
  }

  ~PageServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.Stop();
  }

  QString url(const std::string& path) const {
    return QString::fromStdString(server_.Base() + path);
  }

  void release(const std::string& name) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_.insert(name);
    }
    changed_.notify_all();
  }
  bool arrived(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_.count(name) > 0;
  }
  bool answered(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_.count(name) > 0;
  }

 private:
  struct Page {
    std::string body;
    std::string type = "text/html";
  };
  const std::map<std::string, Page> pages_ = {
      {"plain", {"<html><body><form><input name=sid value=abc123></form></body></html>"}},
      {"table",
       {"<table><form><tr><td><input name=\"sid\" value=\"t4711\"></td></tr></form></table>"}},
      {"byid", {"<form><input id=sid value=found-by-id></form>"}},
      {"hidden", {"<form><input type=hidden name=sid value=h1><input name=user></form>"}},
      {"empty", {"<form><input name=sid value=\"\"></form>"}},
      {"second", {"<form><input name=other value=1></form><form><input name=sid value=2></form>"}},
      {"firstwins",
       {"<form><input name=sid value=first></form><form><input name=sid value=x></form>"}},
      {"umlaut", {"<form><input name=sid value=\"Müller€\"></form>", "text/html; charset=utf-8"}},
      {"quoted", {"<form><input name=\"a&quot;b')\\\" value=odd></form>"}},
      {"noform", {"<html><body><input name=sid value=loose></body></html>"}},
      {"noelement", {"<form><input name=user value=anna></form>"}},
      {"twice", {"<form><input name=sid value=1><input name=sid value=2></form>"}},
      {"radios", {"<form><input type=radio name=sid value=a><input type=radio id=sid></form>"}},
      {"div", {"<form><div id=sid>x</div></form>"}},
      {"fieldset", {"<form><fieldset name=sid><input name=user></fieldset></form>"}},
      {"binary", {"<form><input name=sid value=bin></form>", "application/octet-stream"}},
      {"blanklink", {clickablePage("a", "href=\"/page/plain\" target=\"_blank\"")}},
      {"httpslink",
       {clickablePage("a", "href=\"https://www.example.org/neu?a=1&b=%C3%A4\" target=\"_blank\"")}},
      {"openonclick", {clickablePage("div", "onclick=\"window.open('/page/byid')\"")}},
      {"openonload",
       {"<html><body onload=\"window.open('/page/byid')\"><script>window.open('/page/hidden', "
        "'_blank')</script><form><input name=sid value=geladen></form></body></html>"}},
      {"clickonload",
       {"<html><body><a id=a href=\"/page/plain\" target=\"_blank\">neu</a>"
        "<script>document.getElementById('a').click()</script></body></html>"}},
      {"filelink", {clickablePage("a", "href=\"file:///etc/hostname\" target=\"_blank\"")}},
      {"fileopen", {clickablePage("div", "onclick=\"window.open('file:///etc/hostname')\"")}},
      {"jslink", {clickablePage("a", "href=\"javascript:void(0)\" target=\"_blank\"")}},
      {"jsopen", {clickablePage("div", "onclick=\"window.open('javascript:void(0)')\"")}},
      {"busyread", {busyPage("<form><input name=sid value=stale></form>", 1500)}},
  };

  zivazedo::test::LoopbackServer<> server_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> arrived_, released_, answered_;
  bool stopping_ = false;
};

class DocumentViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new PageServer; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // WaitUntilComplete with a watchdog: a page that never completes makes
  // the test fail instead of hang. The watchdog stops the view, which ends
  // the wait; it is reported as a failure.
  static ::testing::AssertionResult completes(DocumentView& view) {
    bool fired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &view, [&] {
      fired = true;
      view.Stop();
    });
    watchdog.start(kPageLimitMs);
    const bool finished = view.WaitUntilComplete();
    if (fired) return ::testing::AssertionFailure() << "no complete page within the limit";
    if (!finished) return ::testing::AssertionFailure() << "the wait was given up";
    if (view.ReadyState() != 4)
      return ::testing::AssertionFailure() << "ReadyState " << view.ReadyState();
    return ::testing::AssertionSuccess();
  }

  // The value of a read, or the failure in a form no value can have.
  static std::string read(DocumentView& view, const QString& name) {
    try {
      return view.ReadField(name).toStdString();
    } catch (const DocumentError& e) {
      return std::string("<failed: ") + e.what() + ">";
    }
  }

  // Runs the application's own event loop, as the program does, with
  // `during` called from inside it; a guard ends it with 2 after the limit.
  static int runApplication(const std::function<void()>& during) {
    QTimer start, guard;
    start.setSingleShot(true);
    guard.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, qApp, during);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    start.start(0);
    guard.start(kPageLimitMs);
    return QCoreApplication::exec();
  }

  static bool waitForRequest(const std::string& name) {
    return QTest::qWaitFor([&] { return server->arrived(name); }, kPageLimitMs);
  }

  static inline PageServer* server = nullptr;
  DocumentView view;
};

struct FieldCase {
  const char* test;
  const char* page;
  QString name;
  QString expected;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.test; }

class FieldRead : public DocumentViewTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldRead, GivesTheValueOfTheFirstFormsElement) {
  const FieldCase& c = GetParam();
  view.Navigate(server->url(std::string("/page/") + c.page));
  ASSERT_TRUE(completes(view));
  EXPECT_EQ(read(view, c.name), c.expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FieldRead,
    ::testing::Values(FieldCase{"Plain", "plain", "sid", "abc123"},
                      FieldCase{"FormInsideTable", "table", "sid", "t4711"},
                      FieldCase{"ById", "byid", "sid", "found-by-id"},
                      FieldCase{"HiddenInput", "hidden", "sid", "h1"},
                      FieldCase{"EmptyValue", "empty", "sid", ""},
                      FieldCase{"NonAsciiValue", "umlaut", "sid", QStringLiteral("Müller€")},
                      FieldCase{"NameWithQuotes", "quoted", QStringLiteral("a\"b')\\"), "odd"},
                      FieldCase{"FirstFormOnly", "firstwins", "sid", "first"}),
    [](const auto& info) { return std::string(info.param.test); });

struct FailureCase {
  const char* test;
  QString url;  // a path on the server, or a whole address
  std::string reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.test; }

class FieldReadFailure : public DocumentViewTest,
                         public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FieldReadFailure, CompletesAndThrows) {
  const FailureCase& c = GetParam();
  view.Navigate(c.url.startsWith('/') ? server->url(c.url.toStdString()) : c.url);
  ASSERT_TRUE(completes(view));
  EXPECT_THAT(read(view, "sid"), ::testing::StartsWith("<failed: "));
  EXPECT_THAT(read(view, "sid"), ::testing::HasSubstr(c.reason));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FieldReadFailure,
    ::testing::Values(FailureCase{"NoForm", "/page/noform", "kein Formular"},
                      FailureCase{"NoSuchElement", "/page/noelement", "kein Feld"},
                      FailureCase{"ElementOnlyInLaterForm", "/page/second", "kein Feld"},
                      FailureCase{"TwoElementsOfTheName", "/page/twice", "mehrere Felder"},
                      FailureCase{"NameAndIdTogether", "/page/radios", "mehrere Felder"},
                      FailureCase{"DivIsNoFormElement", "/page/div", "kein Feld"},
                      FailureCase{"ElementWithoutValue", "/page/fieldset", "keinen Textwert"},
                      FailureCase{"NotFound", "/page/missing", "kein Formular"},
                      FailureCase{"NotServedAsHtml", "/page/binary", ""},
                      FailureCase{"RefusedConnection",
                                  QStringLiteral("http://127.0.0.1:%1/login")
                                      .arg(zivazedo::test::ClosedLoopbackPort()),
                                  "kein Formular"}),
    [](const auto& info) { return std::string(info.param.test); });

TEST_F(DocumentViewTest, NothingIsCreatedOrReadableBeforeTheFirstNavigate) {
  view.Stop();
  view.Refresh();
  EXPECT_EQ(view.ReadyState(), 0);
  EXPECT_TRUE(view.WaitUntilComplete()) << "nothing to wait for";
  EXPECT_EQ(view.findChild<QWebEnginePage*>(), nullptr);
  EXPECT_EQ(view.findChild<QWebEngineView*>(), nullptr);
  EXPECT_THROW(view.ReadField("sid"), DocumentError);
}

// A second Navigate while the first page is still on its way: the state stays
// below 4 until the second page is there, even when the first page's answer
// arrives in between, and the read gives the second page.
TEST_F(DocumentViewTest, SecondNavigateWinsOverASlowFirstPage) {
  view.Navigate(server->url("/held/first"));
  ASSERT_TRUE(waitForRequest("first"));
  EXPECT_NE(view.ReadyState(), 4);

  bool secondAnsweredAtComplete = false;
  QObject::connect(&view, &DocumentView::readyStateChanged, &view, [&](int state) {
    if (state == 4) secondAnsweredAtComplete = server->answered("second");
  });
  view.Navigate(server->url("/held/second"));
  EXPECT_NE(view.ReadyState(), 4);
  EXPECT_EQ(view.url(), QUrl(server->url("/held/second")));
  ASSERT_TRUE(waitForRequest("second"));
  server->release("first");
  ASSERT_TRUE(QTest::qWaitFor([] { return server->answered("first"); }, kPageLimitMs));
  QTest::qWait(300);  // give a stray answer of the first page time to show up
  EXPECT_NE(view.ReadyState(), 4);

  server->release("second");
  ASSERT_TRUE(completes(view));
  EXPECT_TRUE(secondAnsweredAtComplete);
  EXPECT_EQ(read(view, "sid"), "second");
}

// A Navigate issued while a wait or a read runs (a later click) ends that wait
// or read as superseded, even when the read's answer from the page before
// arrives; the later load completes and reads as usual.
TEST_F(DocumentViewTest, ALaterNavigateSupersedesAWaitAndARead) {
  view.Navigate(server->url("/held/overtaken"));
  ASSERT_TRUE(waitForRequest("overtaken"));
  QTimer::singleShot(0, &view, [this] { view.Navigate(server->url("/page/plain")); });
  EXPECT_FALSE(view.WaitUntilComplete());
  ASSERT_TRUE(completes(view));
  EXPECT_EQ(read(view, "sid"), "abc123");
  server->release("overtaken");

  view.Navigate(server->url("/page/busyread"));
  ASSERT_TRUE(completes(view));
  QTimer::singleShot(300, &view, [this] { view.Navigate(server->url("/page/plain")); });
  EXPECT_THROW(view.ReadField(QStringLiteral("sid")), DocumentSuperseded);
  ASSERT_TRUE(completes(view));
  EXPECT_EQ(read(view, "sid"), "abc123");
}

// The engine reports the end of a stopped load after the next load has been
// issued; that late report must not complete the next load.
TEST_F(DocumentViewTest, StopThenNavigateReadsTheNewPage) {
  view.Navigate(server->url("/held/stopped"));
  ASSERT_TRUE(waitForRequest("stopped"));
  view.Stop();
  EXPECT_EQ(view.ReadyState(), 4);
  EXPECT_THROW(view.ReadField("sid"), DocumentError) << "a stopped load has no page of its own";
  view.Navigate(server->url("/page/plain"));
  EXPECT_NE(view.ReadyState(), 4);
  ASSERT_TRUE(completes(view));
  EXPECT_EQ(read(view, "sid"), "abc123");
  server->release("stopped");
}

// Navigate, Stop and Refresh at once (the account tab): the view ends up with
// the new page or the one before, and completes.
TEST_F(DocumentViewTest, NavigateStopRefreshSettlesOnAPage) {
  view.Navigate(server->url("/page/plain"));
  ASSERT_TRUE(completes(view));
  server->release("account");
  view.Navigate(server->url("/held/account"));
  view.Stop();
  view.Refresh();
  EXPECT_NE(view.ReadyState(), 4);
  ASSERT_TRUE(completes(view));
  const std::string value = read(view, "sid");
  EXPECT_TRUE(value == "abc123" || value == "account") << value;
}

// The same on a view that has not shown a page yet: Stop cancels the load
// before the engine has begun it, and Refresh issues it again.
TEST_F(DocumentViewTest, FirstNavigateStopRefreshLoadsThePage) {
  view.Navigate(server->url("/held/fresh"));
  view.Stop();
  view.Refresh();
  EXPECT_NE(view.ReadyState(), 4);
  ASSERT_TRUE(waitForRequest("fresh"));
  EXPECT_NE(view.ReadyState(), 4) << "complete while the page is still loading";
  server->release("fresh");
  ASSERT_TRUE(completes(view));
  EXPECT_EQ(read(view, "sid"), "fresh");
}

// Stop before the engine has begun a load cancels it without a word from
// the engine; the view is complete then, with nothing to read.
TEST_F(DocumentViewTest, StopBeforeTheLoadBeginsCompletes) {
  view.Navigate(server->url("/page/plain"));
  view.Stop();
  EXPECT_EQ(view.ReadyState(), 4);
  EXPECT_TRUE(view.WaitUntilComplete());
  EXPECT_THAT(read(view, "sid"), ::testing::StartsWith("<failed: "));
}

TEST_F(DocumentViewTest, RefreshLoadsThePageAgain) {
  view.Navigate(server->url("/page/hidden"));
  ASSERT_TRUE(completes(view));
  view.Refresh();
  EXPECT_EQ(view.ReadyState(), 1);
  ASSERT_TRUE(completes(view));
  EXPECT_EQ(read(view, "sid"), "h1");
}

// A fragment of the page shown loads nothing, and the engine reports nothing.
TEST_F(DocumentViewTest, MoveWithinThePageCompletes) {
  view.Navigate(server->url("/page/plain"));
  ASSERT_TRUE(completes(view));
  view.Navigate(server->url("/page/plain#unten"));
  ASSERT_TRUE(completes(view));
  EXPECT_EQ(read(view, "sid"), "abc123");
  view.Navigate(server->url("/page/byid#unten"));
  EXPECT_NE(view.ReadyState(), 4);
  ASSERT_TRUE(completes(view));
  EXPECT_EQ(read(view, "sid"), "found-by-id");
}

TEST_F(DocumentViewTest, InvalidAddressCompletesWithNothingToRead) {
  view.Navigate("http://[bad");
  ASSERT_TRUE(completes(view));
  EXPECT_THROW(view.ReadField("sid"), DocumentError);
}

// The ways a wait is given up, each run inside the application's own event
// loop as in the program: exit, quit, and the view being destroyed.
enum class Ending { Exit, Quit, ViewDestroyed };

const char* endingName(Ending ending) {
  static const char* const names[] = {"Exit", "Quit", "ViewDestroyed"};
  return names[static_cast<int>(ending)];
}
void PrintTo(Ending ending, std::ostream* os) { *os << endingName(ending); }

class GivenUpWait : public DocumentViewTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(GivenUpWait, ReturnsFalse) {
  auto* waiting = new DocumentView;
  QPointer<DocumentView> guard(waiting);
  waiting->Navigate(server->url("/held/never"));
  int result = -1;
  QTimer ending;
  ending.setSingleShot(true);
  QObject::connect(&ending, &QTimer::timeout, qApp, [&] {
    switch (GetParam()) {
      case Ending::Exit:
        QCoreApplication::exit(0);
        break;
      case Ending::Quit:
        QCoreApplication::quit();
        break;
      case Ending::ViewDestroyed:
        delete waiting;
        break;
    }
  });
  const int code = runApplication([&] {
    ending.start(200);
    result = waiting->WaitUntilComplete() ? 1 : 0;
    if (GetParam() == Ending::ViewDestroyed) QCoreApplication::exit(0);
  });
  EXPECT_EQ(code, 0) << "the wait did not end";
  EXPECT_EQ(result, 0);
  delete guard.data();
}

INSTANTIATE_TEST_SUITE_P(Endings, GivenUpWait,
                         ::testing::Values(Ending::Exit, Ending::Quit, Ending::ViewDestroyed),
                         [](const auto& info) { return endingName(info.param); });

// The read waits for the script's answer the same way, so a quitting
// application ends it too: with an error, not a value.
TEST_F(DocumentViewTest, ReadDuringExitIsGivenUp) {
  view.Navigate(server->url("/page/plain"));
  ASSERT_TRUE(completes(view));
  std::string result;
  EXPECT_EQ(runApplication([&] {
              QCoreApplication::exit(0);
              result = read(view, "sid");
            }),
            0);
  EXPECT_THAT(result, ::testing::StartsWith("<failed: "));
  EXPECT_THAT(result, ::testing::HasSubstr("abgebrochen"));
}

TEST_F(DocumentViewTest, ViewsShareOneOffTheRecordProfile) {
  auto other = std::make_unique<DocumentView>();
  view.Navigate(server->url("/page/plain"));
  other->Navigate(server->url("/page/byid"));
  ASSERT_TRUE(completes(view));
  ASSERT_TRUE(completes(*other));
  QWebEngineProfile* profile = view.findChild<QWebEnginePage*>()->profile();
  EXPECT_TRUE(profile->isOffTheRecord());
  EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::NoPersistentCookies);
  EXPECT_EQ(other->findChild<QWebEnginePage*>()->profile(), profile);

  // The profile lives on with the remaining view, and comes back after the last.
  other.reset();
  view.Refresh();
  ASSERT_TRUE(completes(view));
  EXPECT_EQ(read(view, "sid"), "abc123");
  auto third = std::make_unique<DocumentView>();
  third->Navigate(server->url("/page/byid"));
  ASSERT_TRUE(completes(*third));
  EXPECT_EQ(read(*third, "sid"), "found-by-id");
}

// Unseen, the view loads with a page alone; once shown, an engine view fills
// it, at the sizes the windows use.
TEST_F(DocumentViewTest, ShownViewFillsTheWidget) {
  QWidget window;
  window.resize(640, 480);
  auto* tiny = new DocumentView(&window);
  tiny->setGeometry(48, 280, 1, 1);
  auto* large = new DocumentView(&window);
  large->setGeometry(4, 0, 596, 305);
  tiny->Navigate(server->url("/page/plain"));
  ASSERT_TRUE(completes(*tiny));
  EXPECT_EQ(tiny->findChild<QWebEngineView*>(), nullptr);

  window.show();
  large->Navigate(server->url("/page/table"));
  ASSERT_TRUE(completes(*large));
  for (DocumentView* shown : {tiny, large}) {
    auto* engineView = shown->findChild<QWebEngineView*>();
    ASSERT_NE(engineView, nullptr);
    EXPECT_EQ(engineView->geometry(), QRect(QPoint(0, 0), shown->size()));
  }
  EXPECT_EQ(read(*large, "sid"), "t4711");
  EXPECT_EQ(read(*tiny, "sid"), "abc123");
}

// Where the web engine module is looked for. Each case points the loader at
// its files for one test and puts the default back afterwards.
struct ModuleCase {
  const char* test;
  std::function<QStringList()> files;
  bool loads;
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.test; }

QString notAModule() {
  static QTemporaryFile file;
  if (file.open()) {
    file.write("not a shared object\n");
    file.flush();
  }
  return file.fileName();
}

class EngineModule : public DocumentViewTest, public ::testing::WithParamInterface<ModuleCase> {
 protected:
  void SetUp() override { previous = SetDocumentEngineModules(GetParam().files()); }
  void TearDown() override { SetDocumentEngineModules(previous); }
  QStringList previous;
};

// Without a usable module a view is like one whose server refuses the
// connection: every Navigate completes, with nothing to read, and nothing of
// the engine is created.
TEST_P(EngineModule, LoadsOrCompletesWithNothingToRead) {
  DocumentView other;
  for (DocumentView* v : {&view, &other}) {
    v->Navigate(server->url("/page/plain"));
    ASSERT_TRUE(completes(*v));
    if (GetParam().loads) {
      EXPECT_EQ(read(*v, "sid"), "abc123");
    } else {
      EXPECT_THROW(v->ReadField("sid"), DocumentError);
      EXPECT_EQ(v->findChild<QWebEnginePage*>(), nullptr);
      v->Refresh();
      v->Stop();
      EXPECT_EQ(v->ReadyState(), 4);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, EngineModule,
    ::testing::Values(
        ModuleCase{"Missing", [] { return QStringList{"/nonexistent/libzivazedo_webengine.so"}; },
                   false},
        ModuleCase{"NoneAtAll", [] { return QStringList(); }, false},
        ModuleCase{"NotAModule", [] { return QStringList{notAModule()}; }, false},
        ModuleCase{"LibraryWithoutTheEntryPoints",
                   [] {
                     return QStringList{QLibraryInfo::path(QLibraryInfo::LibrariesPath) +
                                        "/libQt6Core.so.6"};
                   },
                   false},
        ModuleCase{"OfAnotherBuild", [] { return QStringList{FOREIGN_ENGINE_MODULE}; }, false},
        ModuleCase{"NextFileAfterAMissingOne",
                   [] {
                     return QStringList{"/nonexistent/libzivazedo_webengine.so"} +
                            DefaultDocumentEngineModules();
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.test); });

// A page's request for a new window reaches OpenUrl only for a user's click
// and an http or https address; nothing else ever does, and no window opens.
// The click is a real one, through the engine's input: a script's click or a
// window.open of its own is no user's.
struct NewWindowCase {
  const char* test;
  const char* page;
  bool click;       // the user clicks the page, or leaves it alone
  bool engineAsks;  // the engine hands the request on (it drops file: itself)
  QString opened;   // what reaches OpenUrl: a path on the server, an address, or nothing
};

void PrintTo(const NewWindowCase& c, std::ostream* os) { *os << c.test; }

class NewWindow : public DocumentViewTest, public ::testing::WithParamInterface<NewWindowCase> {};

TEST_P(NewWindow, ReachesTheDesktopOnlyOnAClickForAWebAddress) {
  const NewWindowCase& c = GetParam();
  OpenUrlRecorder desktop;
  QWidget window;
  window.resize(320, 240);
  auto* shown = new DocumentView(&window);
  shown->setGeometry(0, 0, 320, 240);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  shown->Prepare();
  auto* page = shown->findChild<QWebEnginePage*>();
  ASSERT_NE(page, nullptr);
  // Each request as the engine made it, seen beside the view: whether it
  // came from the user's click.
  QList<bool> asked;
  QObject::connect(
      page, &QWebEnginePage::newWindowRequested, &window,
      [&](QWebEngineNewWindowRequest& request) { asked.append(request.isUserInitiated()); });
  const QUrl address(server->url(std::string("/page/") + c.page));
  shown->Navigate(address.toString());
  ASSERT_TRUE(completes(*shown));
  if (c.click) {
    auto* engineView = shown->findChild<QWebEngineView*>();
    ASSERT_NE(engineView, nullptr);
    QWidget* input = engineView->focusProxy();
    ASSERT_NE(input, nullptr);
    const QPoint middle = input->rect().center();
    // The renderer hit-tests only what it has drawn: wait for the blue page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return engineView->grab().toImage().pixelColor(middle) == QColor(Qt::blue); },
        kPageLimitMs));
    QTest::mouseClick(input, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->title() == "geklickt"; }, kPageLimitMs))
        << "the click did not reach the page";
  }
  if (c.engineAsks) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, kPageLimitMs));
  }
  QTest::qWait(500);  // time for anything more to arrive

  const QString expected =
      c.opened.startsWith('/') ? server->url(c.opened.toStdString()) : c.opened;
  EXPECT_EQ(desktop.urls, expected.isEmpty() ? QStringList() : QStringList{expected});
  for (bool userInitiated : asked) EXPECT_EQ(userInitiated, c.click);
  EXPECT_EQ(shown->url(), address) << "the view itself stays on its page";
  EXPECT_EQ(page->url(), address);
  EXPECT_EQ(window.findChildren<QWebEngineView*>().size(), 1) << "no window of the engine's own";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, NewWindow,
    ::testing::Values(NewWindowCase{"LinkWithTargetBlank", "blanklink", true, true, "/page/plain"},
                      NewWindowCase{"HttpsLinkWithTargetBlank", "httpslink", true, true,
                                    "https://www.example.org/neu?a=1&b=%C3%A4"},
                      NewWindowCase{"WindowOpenOnClick", "openonclick", true, true, "/page/byid"},
                      NewWindowCase{"WindowOpenOnLoad", "openonload", false, true, ""},
                      NewWindowCase{"ScriptClicksALinkOnLoad", "clickonload", false, true, ""},
                      NewWindowCase{"FileLinkClicked", "filelink", true, false, ""},
                      NewWindowCase{"WindowOpenOfAFileOnClick", "fileopen", true, false, ""},
                      NewWindowCase{"JavascriptLinkClicked", "jslink", true, true, ""},
                      NewWindowCase{"WindowOpenOfJavascriptOnClick", "jsopen", true, true, ""}),
    [](const auto& info) { return std::string(info.param.test); });

// The rule itself, for addresses a page cannot be made to ask for here.
TEST(NewWindowRule, OnlyWebAddressesOnAUsersRequest) {
  const struct {
    const char* url;
    bool userInitiated;
    bool opens;
  } cases[] = {
      {"http://www.example.org/a", true, true},
      {"HTTPS://WWW.EXAMPLE.ORG/", true, true},
      {"http://www.example.org/a", false, false},
      {"https://www.example.org/a", false, false},
      {"http:/ohne-host", true, false},
      {"ftp://www.example.org/a", true, false},
      {"file:///etc/hostname", true, false},
      {"javascript:alert(1)", true, false},
      {"data:text/html,x", true, false},
      {"about:blank#blocked", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpensInDesktopBrowser(QUrl(QString::fromLatin1(c.url)), c.userInitiated), c.opens)
        << c.url << (c.userInitiated ? " on a click" : " by the page");
  }
}

TEST(OpenUrl, GoesThroughTheReplaceableHandler) {
  std::vector<QString> opened;
  auto previous = SetOpenUrlHandler([&](const QString& url) { opened.push_back(url); });
  EXPECT_FALSE(previous) << "the desktop's handler is the default";
  OpenUrl(QStringLiteral("http://www.example.org/bewerber/anmeldung?x=ä"));
  OpenUrl(QString());
  auto mine = SetOpenUrlHandler(previous);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QStringLiteral("http://www.example.org/bewerber/anmeldung?x=ä"));
  EXPECT_TRUE(opened[1].isEmpty());
  ASSERT_TRUE(mine);
  EXPECT_FALSE(SetOpenUrlHandler(nullptr));
}

}  // namespace
