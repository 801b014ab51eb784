// The HTTP client's cookie store: keeps what "Set-cookie" and "Set-cookie2"
// headers set, in memory only, and yields the Cookie line for a request.
// Parsing is a set of pure functions that take the time and the host as
// arguments, so they need no clock and accept any bytes.
#pragma once

#include "CookieHook.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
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

// How much a store keeps: what browsers keep at least (RFC 6265, 6.1), so a
// portal that sets too many cookies cannot make the store grow without end.
struct CookieBounds {
  std::size_t perDomain = 50;  // past this, the domain's oldest cookie goes
  std::size_t bytes = 4096;    // a longer header value (name, value, attributes) is not stored
  std::size_t total = 3000;    // past this, the store's oldest cookie goes
};

// The store. Cookies are grouped by domain in the order each domain was first
// stored and keyed by name within a domain (both without regard to letter
// case). A replaced cookie keeps its creation, so "oldest" means the earliest
// stored under its name. A shared lock guards selection, an exclusive one
// every change, so any thread may use it.
class TIdCookieManager : public CookieHook {
 public:
  explicit TIdCookieManager(CookieBounds bounds = {}) : bounds_(bounds) {}

  void TakeResponseHead(const std::vector<HeaderField>& head, const std::string& requestHost,
                        std::time_t now) override;
  std::optional<std::string> CookieLine(const std::string& requestHost,
                                        const std::string& requestPath, std::time_t now) override;

 private:
  struct StoredCookie {
    Cookie cookie;
    std::uint64_t created;  // the store's count of creations when it was first stored
  };
  // The cookies of one domain in the order first stored, with an index by
  // lower-case name, so a head with many cookies is stored in linear time.
  struct DomainGroup {
    std::string key;  // the lower-case domain
    std::list<StoredCookie> cookies;
    std::unordered_map<std::string, std::list<StoredCookie>::iterator> byName;
  };
  using GroupIt = std::list<DomainGroup>::iterator;
  using CookieIt = std::list<StoredCookie>::iterator;

  void Store(Cookie cookie);
  void Erase(GroupIt group, CookieIt cookie);
  void DeleteExpired(std::time_t now);

  const CookieBounds bounds_;
  std::shared_mutex mutex_;
  std::list<DomainGroup> groups_;  // in the order each domain was first stored
  std::unordered_map<std::string, GroupIt> byDomain_;
  // Every stored cookie by its creation, oldest first.
  std::map<std::uint64_t, std::pair<GroupIt, CookieIt>> byAge_;
  std::uint64_t creations_ = 0;
};

}  // namespace zivazedo
