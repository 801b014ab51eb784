// The HTTP client's cookie store: keeps what "Set-cookie" and "Set-cookie2"
// headers set, in memory only, and yields the Cookie line for a request.
// Parsing is a set of pure functions that take the time and the host as
// arguments, so they need no clock and accept any bytes.
#pragma once

#include "CookieHook.h"

#include <ctime>
#include <list>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zivazedo {

// The header that set a cookie. The second kind also takes the attributes
// Port, Discard and CommentURL, which play no part in the selection.
enum class CookieKind { SetCookie, SetCookie2 };

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;                   // empty: stored, but never sent
  std::optional<std::time_t> expiry;  // none: kept until the program ends
  bool secure = false;
  std::string version;
  std::string comment;
  // Set-cookie2 only.
  bool discard = false;
  std::vector<long long> ports;
  std::string commentUrl;
};

enum class CookieVerdict {
  Accepted,     // the cookie may be stored
  Dropped,      // its domain does not fit the request's host
  BadPortList,  // a Set-cookie2 Port list entry is not a whole number: the request fails
};

struct ParsedCookie {
  CookieVerdict verdict = CookieVerdict::Dropped;
  Cookie cookie;
};

// Reads one Set-cookie or Set-cookie2 header value received at time now for a
// request to host: splits the items, applies the attributes and the default
// domain, and checks the domain against the host. Any bytes in, linear time.
ParsedCookie ParseCookie(std::string_view value, CookieKind kind, std::string_view host,
                         std::time_t now);

// True when host is a dotted IPv4 address (four decimal numbers up to 255).
bool IsDottedIPv4(std::string_view host);

// The store. Cookies are grouped by domain in the order each domain was first
// stored and keyed by name within a domain (both without regard to letter
// case). A shared lock guards selection, an exclusive one every change, so
// any thread may use it.
class TIdCookieManager : public CookieHook {
 public:
  void TakeResponseHead(const std::vector<HeaderField>& head, const std::string& requestHost,
                        std::time_t now) override;
  std::optional<std::string> CookieLine(const std::string& requestHost,
                                        const std::string& requestPath, std::time_t now) override;

 private:
  // The cookies of one domain in the order first stored, with an index by
  // lower-case name, so a head with many cookies is stored in linear time.
  struct DomainGroup {
    std::string key;  // the lower-case domain
    std::list<Cookie> cookies;
    std::unordered_map<std::string, std::list<Cookie>::iterator> byName;
  };

  void Store(Cookie cookie);
  void DeleteExpired(std::time_t now);

  std::shared_mutex mutex_;
  std::list<DomainGroup> groups_;  // in the order each domain was first stored
  std::unordered_map<std::string, std::list<DomainGroup>::iterator> byDomain_;
};

}  // namespace zivazedo
