// Pages whose renderer is kept busy by their own script, for tests of a click
// that comes while an earlier one still waits for its page or reads it.
#pragma once

#include <ostream>
#include <string>

enum class BusyWhile {
  // The spell runs while the page loads: the page completes late.
  Load,
  // The spell starts as soon as the page has loaded: the page is complete,
  // but a field read, which runs on the same renderer thread (in its own
  // isolated world), gets its answer only after the spell. It is started by
  // a posted message, not a timer: the engine defers timers of a page it
  // does not show, and the read would then run first.
  Read,
};

inline void PrintTo(BusyWhile where, std::ostream* os) {
  *os << (where == BusyWhile::Load ? "Load" : "Read");
}

// An HTML page of body with a script that keeps its renderer busy for ms.
inline std::string busyPage(const std::string& body, BusyWhile where, int ms) {
  const std::string spell =
      "var end = Date.now() + " + std::to_string(ms) + "; while (Date.now() < end) {}";
  const std::string script =
      where == BusyWhile::Load
          ? spell
          : "addEventListener('load', function () { var c = new MessageChannel();"
            " c.port1.onmessage = function () { " +
                spell + " }; c.port2.postMessage(0); });";
  return "<html><body><script>" + script + "</script>" + body + "</body></html>";
}
