// Pages whose renderer is kept busy by their own script, for tests of a click
// that comes while an earlier one still waits for its page or reads it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <ostream>
#include <string>

enum class BusyWhile {
  // The busy script runs while the page loads: the page completes late.
  Load,
  // The busy script starts as soon as the page has loaded: the page is complete,
  // but a field read, which runs on the same renderer thread (in its own
  // isolated world), gets its answer only after the busy script. It is started by
  // a posted message, not a timer: the engine defers timers of a page it
  // does not show, and the read would then run first.
  Read,
};

inline void PrintTo(BusyWhile where, std::ostream* os) {
  *os << (where == BusyWhile::Load ? "Load" : "Read");
}

// An HTML page of body with a script that keeps its renderer busy for ms.
inline std::string busyPage(const std::string& body, BusyWhile where, int ms) {
  const std::string busyLoop =
      "var end = Date.now() + " + std::to_string(ms) + "; while (Date.now() < end) {}";
  const std::string script =
      where == BusyWhile::Load
          ? busyLoop
          : "addEventListener('load', function () { var c = new MessageChannel();"
            " c.port1.onmessage = function () { " +
                busyLoop + " }; c.port2.postMessage(0); });";
  return "<html><body><script>" + script + "</script>" + body + "</body></html>";
}

// Calls act once, from the event loop, when inBusyScript() has held for delayMs:
// the second click, well inside the busy script that holds the first one.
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
