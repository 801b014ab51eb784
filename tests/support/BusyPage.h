// Tests of a click that comes while an earlier one still waits for its page
// or reads it: where the earlier one is held, a page whose script keeps its
// renderer busy, and a timer for the second click.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <ostream>
#include <string>

// Where the earlier click is when the later one comes.
enum class BusyWhile {
  // Waiting for its page, whose response the test's server holds. (A page
  // that keeps its renderer busy while it loads is no good here: the engine
  // then sometimes drops the later navigation and finishes the earlier page
  // cut short, so the later click would read a page without its form.)
  Load,
  // Reading a field of its complete page (busyPage): the read, which runs on
  // the same renderer thread (in its own isolated world), gets its answer
  // only after the page's busy script.
  Read,
};

inline void PrintTo(BusyWhile where, std::ostream* os) {
  *os << (where == BusyWhile::Load ? "Load" : "Read");
}

// An HTML page of body whose script keeps its renderer busy for ms, starting
// as soon as the page has loaded. It is started by a posted message, not a
// timer: the engine defers timers of a page it does not show, and a read
// would then run first.
inline std::string busyPage(const std::string& body, int ms) {
  return "<html><body><script>addEventListener('load', function () {"
         " var c = new MessageChannel(); c.port1.onmessage = function () {"
         " var end = Date.now() + " +
         std::to_string(ms) +
         "; while (Date.now() < end) {} }; c.port2.postMessage(0); });</script>" + body +
         "</body></html>";
}

// Calls act once, from the event loop, when inBusyScript() has held for delayMs:
// the second click, well inside the wait or busy script that holds the first.
class DuringBusyScript : public QObject {
 public:
  DuringBusyScript(std::function<bool()> inBusyScript, int delayMs, std::function<void()> act) {
    poll_.setInterval(20);
    QObject::connect(&poll_, &QTimer::timeout, this, [this, inBusyScript, delayMs, act] {
      if (!inBusyScript()) return;
      if (!since_.isValid()) since_.start();
      if (since_.elapsed() < delayMs) return;
      poll_.stop();
      acted_ = true;
      act();
    });
    poll_.start();
  }
  bool acted() const { return acted_; }

 private:
  QTimer poll_;
  QElapsedTimer since_;
  bool acted_ = false;
};
