// Login round trip against the demo portal, served in this process on a
// loopback port:
//
//   bench_login --form   a click on "Login" in the main window until the
//                        account view has painted
//   bench_login --page   a bare QWebEnginePage loading the same login address
//                        and reading "sid" from its first form
//
// The first round trip of a process includes starting the web engine ("cold");
// the ones after it reuse the engine ("warm"). Prints one line:
//   cold=<ms> warm=<ms>,<ms>,...
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
#include <vector>

#include "DemoPortal.h"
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

// Sets a flag when `widget` receives a paint event.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

double formRound(TForm1& form, PaintWatch& accountPainted) {
  form.Edit3->setText(QStringLiteral("demo"));
  form.MaskEdit1->setText(QStringLiteral("demo"));
  QCoreApplication::processEvents();
  accountPainted.painted = false;
  QElapsedTimer clock;
  clock.start();
  form.Button4->click();  // returns when the login handler has finished
  waitFor([&] { return accountPainted.painted; });
  const double ms = clock.nsecsElapsed() / 1e6;
  if (SessionId.isEmpty() || !form.JvItemsPanel1->isVisible()) {
    std::fprintf(stderr, "login did not reach the account view\n");
    std::_Exit(1);
  }
  form.E1Click();  // back to the login view for the next round
  QCoreApplication::processEvents();
  return ms;
}

double pageRound(QWebEnginePage& page, const QUrl& url) {
  QElapsedTimer clock;
  clock.start();
  bool loaded = false;
  QString sid;
  bool read = false;
  const auto connection =
      QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&](bool) { loaded = true; });
  page.load(url);
  waitFor([&] { return loaded; });
  QObject::disconnect(connection);
  page.runJavaScript(QStringLiteral("document.forms.item(0).elements.namedItem('sid').value"),
                     QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
                       sid = value.toString();
                       read = true;
                     });
  waitFor([&] { return read; });
  const double ms = clock.nsecsElapsed() / 1e6;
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
  const bool form = argc > 1 && std::strcmp(argv[1], "--form") == 0;
  const bool page = argc > 1 && std::strcmp(argv[1], "--page") == 0;
  if (!form && !page) {
    std::fprintf(stderr, "usage: bench_login --form | --page\n");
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
    window.show();
    waitFor([&] { return shown.painted; });
    PaintWatch accountPainted(window.JvItemsPanel1);
    for (int i = 0; i <= kWarmRounds; ++i) rounds.push_back(formRound(window, accountPainted));
  } else {
    auto* profile = new QWebEngineProfile();
    {
      QWebEnginePage webPage(profile);
      const QUrl url(QString::fromStdString(zivazedo::LoginAddress(base, "demo", "demo")));
      for (int i = 0; i <= kWarmRounds; ++i) rounds.push_back(pageRound(webPage, url));
    }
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
