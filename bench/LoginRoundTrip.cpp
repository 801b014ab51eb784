// Login round trip against the demo portal, served in this process on a
// loopback port:
//
//   bench_login --form   a click on "Login" in the main window until the
//                        account view has painted
//   bench_login --page   a bare QWebEnginePage loading the same login address
//                        and reading "sid" from its first form
//   bench_login --ready  as --form, with the login's engine started after the
//                        first paint as the program does, and the first click
//                        2 s after that paint (the user types meanwhile)
//
// The first round trip of a process includes starting the web engine ("cold");
// the ones after it reuse the engine ("warm"). Prints one line:
//   cold=<ms> warm=<ms>,<ms>,...
//
//   bench_login --rest [--ready]   the main window 2 s after its first paint,
//                        without a click: prints the proportional memory of
//                        the process and all its descendants (the web
//                        engine's helpers), "pss_kib=<n> processes=<n>"
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "DemoPortal.h"
#include "DocumentView.h"
#include "PlainPanel.h"
#include "PortalAddresses.h"
#include "upload.h"

namespace {

constexpr int kWarmRounds = 5;
constexpr int kRoundLimitMs = 20000;

// Runs the event loop until done() holds; ends the process when it takes
// longer than kRoundLimitMs, so a broken portal cannot hang the run.
void waitFor(const std::function<bool()>& done) {
  QElapsedTimer limit;
  limit.start();
  while (!done()) {
    if (limit.elapsed() > kRoundLimitMs) {
      std::fprintf(stderr, "round trip took over %d ms\n", kRoundLimitMs);
      std::_Exit(1);
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
}

// Notes the time on `clock` when `widget` receives a paint event. The time
// is taken in the event itself: the event loop may go on with other work
// before the waiting loop looks again.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
  bool painted = false;
  const QElapsedTimer* clock = nullptr;
  double ms = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted) {
      painted = true;
      if (clock) ms = clock->nsecsElapsed() / 1e6;
    }
    return false;
  }
};

// Runs the event loop for ms milliseconds.
void idle(int ms) {
  QElapsedTimer clock;
  clock.start();
  waitFor([&] { return clock.elapsed() >= ms; });
}

// Parent of each process on the machine.
std::map<qint64, qint64> parents() {
  std::map<qint64, qint64> result;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid) continue;
    QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // After the command name in parentheses: state, then the parent's pid.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1) result[pid] = fields[1].toLongLong();
  }
  return result;
}

// Proportional set size of a process in KiB (shared pages split among their
// users, so a sum over processes counts each page once).
qint64 pssKib(qint64 pid) {
  QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (!rollup.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : rollup.readAll().split('\n')) {
    if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').first().toLongLong();
  }
  return 0;
}

// This process and all its descendants: their summed PSS and their count.
std::pair<qint64, int> memoryOfProcessTree() {
  const auto parentOf = parents();
  std::vector<qint64> tree{getpid()};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parentOf)
      if (parent == tree[i]) tree.push_back(pid);
  }
  qint64 total = 0;
  for (qint64 pid : tree) total += pssKib(pid);
  return {total, static_cast<int>(tree.size())};
}

double formRound(TForm1& form, PaintWatch& accountPainted) {
  form.Edit3->setText(QStringLiteral("demo"));
  form.MaskEdit1->setText(QStringLiteral("demo"));
  QCoreApplication::processEvents();
  accountPainted.painted = false;
  QElapsedTimer clock;
  accountPainted.clock = &clock;
  clock.start();
  form.Button4->click();  // returns when the login handler has finished
  waitFor([&] { return accountPainted.painted; });
  accountPainted.clock = nullptr;
  const double ms = accountPainted.ms;
  if (SessionId.isEmpty() || !form.JvItemsPanel1->isVisible()) {
    std::fprintf(stderr, "login did not reach the account view\n");
    std::_Exit(1);
  }
  // The account page is still loading: let it finish outside the measured
  // time, so the next round does not share the engine with it (the peer
  // leaves nothing behind either).
  waitFor([&] { return form.WebBrowser2->ReadyState() == 4; });
  form.E1Click();  // back to the login view for the next round
  QCoreApplication::processEvents();
  return ms;
}

// getPage() makes the profile and page on first use, inside the first
// (cold) round: creating the profile is what starts the engine.
double pageRound(const std::function<QWebEnginePage&()>& getPage, const QUrl& url) {
  QElapsedTimer clock;
  clock.start();
  QWebEnginePage& page = getPage();
  bool loaded = false;
  QString sid;
  bool read = false;
  double ms = 0;
  const auto connection =
      QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&](bool) { loaded = true; });
  page.load(url);
  waitFor([&] { return loaded; });
  QObject::disconnect(connection);
  page.runJavaScript(QStringLiteral("document.forms.item(0).elements.namedItem('sid').value"),
                     QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
                       sid = value.toString();
                       read = true;
                       ms = clock.nsecsElapsed() / 1e6;
                     });
  waitFor([&] { return read; });
  if (sid.isEmpty()) {
    std::fprintf(stderr, "the login page had no sid\n");
    std::_Exit(1);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const auto option = [&](const char* name) {
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  const bool ready = option("--ready");
  const bool rest = option("--rest");
  const bool form = option("--form") || ready || rest;
  const bool page = option("--page");
  if (form == page) {
    std::fprintf(stderr, "usage: bench_login --form | --ready | --page | --rest [--ready]\n");
    return 2;
  }

  QTemporaryDir store;
  zivazedo::demo::PortalOptions options;
  options.store = store.path().toStdString();
  zivazedo::demo::DemoPortal portal(options);
  const int port = portal.start();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  std::vector<double> rounds;
  if (form) {
    TForm1 window(QString::fromStdString(base));
    PaintWatch shown(&window);
    if (ready) window.PrepareLoginAfterFirstPaint();
    window.show();
    waitFor([&] { return shown.painted; });
    if (ready || rest) idle(2000);
    if (rest) {
      const auto [kib, processes] = memoryOfProcessTree();
      std::printf("pss_kib=%lld processes=%d\n", static_cast<long long>(kib), processes);
      std::fflush(stdout);
      portal.stop();
      return 0;
    }
    PaintWatch accountPainted(window.JvItemsPanel1);
    for (int i = 0; i <= kWarmRounds; ++i) rounds.push_back(formRound(window, accountPainted));
  } else {
    QWebEngineProfile* profile = nullptr;
    std::unique_ptr<QWebEnginePage> webPage;
    const auto getPage = [&]() -> QWebEnginePage& {
      if (!webPage) {
        profile = new QWebEngineProfile();
        webPage = std::make_unique<QWebEnginePage>(profile);
      }
      return *webPage;
    };
    const QUrl url(QString::fromStdString(zivazedo::LoginAddress(base, "demo", "demo")));
    for (int i = 0; i <= kWarmRounds; ++i) rounds.push_back(pageRound(getPage, url));
    webPage.reset();
    delete profile;
  }
  portal.stop();

  std::printf("cold=%.1f warm=", rounds[0]);
  for (std::size_t i = 1; i < rounds.size(); ++i)
    std::printf("%s%.1f", i > 1 ? "," : "", rounds[i]);
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}
