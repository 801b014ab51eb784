// What the HTTP client asks of a cookie store: it hands over the headers of
// every response head and asks for the Cookie line before every request.
#pragma once

#include "HttpParse.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zivazedo {

class CookieHook {
 public:
  virtual ~CookieHook() = default;
  // Takes the cookie headers of one response head (interim heads too), in
  // arrival order, for a request to requestHost received at time now.
  // Throws std::runtime_error when a Set-cookie2 Port list holds an entry that
  // is not a number.
  virtual void TakeResponseHead(const std::vector<HeaderField>& head,
                                const std::string& requestHost, std::time_t now) = 0;
  // Deletes expired cookies, then yields the Cookie line's value for a
  // request to requestHost with requestPath (the target from its first "/" up
  // to the last "/" before the query), or nothing.
  virtual std::optional<std::string> CookieLine(const std::string& requestHost,
                                                const std::string& requestPath,
                                                std::time_t now) = 0;
};

}  // namespace zivazedo
