/*
 * Parses Set-cookie and Set-cookie2 values into Cookie records and keeps them in a store bounded
 * per domain, in total and by header size. TakeResponseHead parses each matching header with
 * ParseCookie outside the lock, then stores the accepted cookies through Store under an exclusive
 * lock. Store replaces same-named cookies and evicts the oldest through Erase. Cookies live in one
 * list per domain, found through lower-case keys in byDomain_ and byName, and byAge_ orders every
 * cookie by creation number across groups. CookieLine deletes expired cookies under the exclusive
 * lock, then builds the line under a shared one.
 */
#include "CookieStore.h"

#include "Ascii.h"
#include "CookieDate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace zivazedo {

namespace {

// An Expires that cannot be read counts as long past.
constexpr std::time_t kLongPast = std::numeric_limits<std::time_t>::min();

// Removes at most one quote at each end, each on its own: both "\"/a\"" and "\"/a" give /a.
std::string_view StripQuotes(std::string_view text) {
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Count names no attribute; it only sizes ParseCookie's seen array.
enum class Attribute { Path, Domain, Expires, MaxAge, Version, Comment, Port, CommentUrl, Count };

// Names match in full, letter case aside. Port and CommentUrl are attributes only in Set-cookie2;
// under Set-cookie they name nothing and the item is ignored.
std::optional<Attribute> AttributeNamed(std::string_view name, CookieKind kind) {
  static constexpr std::array<std::pair<std::string_view, Attribute>, 8> kNames = {{
      {"path", Attribute::Path},
      {"domain", Attribute::Domain},
      {"expires", Attribute::Expires},
      {"max-age", Attribute::MaxAge},
      {"version", Attribute::Version},
      {"comment", Attribute::Comment},
      {"port", Attribute::Port},
      {"commenturl", Attribute::CommentUrl},
  }};
  for (const auto& [text, attribute] : kNames) {
    if (!EqualsIgnoringCase(name, text)) continue;
    const bool secondKindOnly = attribute == Attribute::Port || attribute == Attribute::CommentUrl;
    if (secondKindOnly && kind != CookieKind::SetCookie2) return std::nullopt;
    return attribute;
  }
  return std::nullopt;
}

// A Port list: entries separated by ",", each a whole number; quotes around
// the list are removed. Nothing when an entry is not a whole number.
std::optional<std::vector<long long>> PortList(std::string_view text) {
  std::vector<long long> ports;
  text = StripQuotes(text);
  if (text.empty()) return ports;
  std::string_view rest = text;
  for (;;) {
    const std::size_t cut = rest.find(',');
    // Each entry is trimmed and may carry a sign: "\"80, 8080\"" gives 80 and 8080. "80,,81" and
    // "80,x" fail on an empty or non-numeric entry, and so does a value beyond 64 bits.
    const auto port = WholeNumberIfItFits(TrimBlankAndControl(rest.substr(0, cut)));
    if (!port) return std::nullopt;
    ports.push_back(*port);
    if (cut == std::string_view::npos) return ports;
    rest = rest.substr(cut + 1);
  }
}

bool DomainFitsHost(std::string_view domain, std::string_view host) {
  if (domain.empty()) return false;  // would occur in every host
  if (IsDottedIPv4(host) || domain.front() != '.') return domain == host;
  const std::size_t dot = host.find('.');
  return dot != std::string_view::npos && host.substr(dot) == domain;
}

// A cookie without an expiry never expires here; one whose expiry equals now already has.
bool IsExpired(const Cookie& cookie, std::time_t now) {
  return cookie.expiry && *cookie.expiry <= now;
}

// The path must be a byte-wise prefix of the request path, so "/a" also matches "/ab". The domain
// need only occur somewhere in the host, letter case aside.
bool IsSendable(const Cookie& cookie, std::string_view host, std::string_view path) {
  return !cookie.secure && !cookie.value.empty() && !cookie.path.empty() &&
         path.compare(0, cookie.path.size(), cookie.path) == 0 &&
         ContainsIgnoringCase(host, cookie.domain) && !HasControlByte(cookie.name) &&
         !HasControlByte(cookie.value);
}

}  // namespace

bool IsDottedIPv4(std::string_view host) {
  std::string_view rest = host;
  for (int part = 0; part < 4; ++part) {
    const std::size_t cut = rest.find('.');
    if ((part < 3) == (cut == std::string_view::npos)) return false;
    const auto number = ShortNumber(rest.substr(0, cut), 3);
    if (!number || *number > 255) return false;
    rest = part < 3 ? rest.substr(cut + 1) : std::string_view();
  }
  return true;
}

ParsedCookie ParseCookie(std::string_view value, CookieKind kind, std::string_view host,
                         std::time_t now) {
  ParsedCookie result;
  Cookie& cookie = result.cookie;
  // Only an attribute's first occurrence counts; repeats are skipped.
  std::array<bool, static_cast<std::size_t>(Attribute::Count)> seen{};
  std::optional<std::string_view> expires;
  std::optional<std::int64_t> maxAge;
  bool hasDomain = false;

  bool firstItem = true;
  std::string_view rest = value;
  for (bool more = true; more;) {
    const std::size_t cut = rest.find(';');
    const std::string_view item = TrimBlankAndControl(rest.substr(0, cut));
    more = cut != std::string_view::npos;
    rest = more ? rest.substr(cut + 1) : std::string_view();

    const std::size_t equals = item.find('=');
    // The first item splits at its first "=": "a=b=c" gives name a and value b=c. Without "=" both
    // stay empty, and a cookie with an empty value is never sent.
    if (firstItem) {
      firstItem = false;
      if (equals != std::string_view::npos) {
        cookie.name = std::string(item.substr(0, equals));
        cookie.value = std::string(item.substr(equals + 1));
      }
      continue;
    }
    if (equals == std::string_view::npos) {
      if (EqualsIgnoringCase(item, "secure")) cookie.secure = true;
      if (kind == CookieKind::SetCookie2 && EqualsIgnoringCase(item, "discard"))
        cookie.discard = true;
      continue;
    }
    // Attribute names are not trimmed: "path =/" names no attribute.
    const auto attribute = AttributeNamed(item.substr(0, equals), kind);
    if (!attribute || seen[static_cast<std::size_t>(*attribute)]) continue;
    seen[static_cast<std::size_t>(*attribute)] = true;
    const std::string_view text = item.substr(equals + 1);
    switch (*attribute) {
      case Attribute::Path:
        // Path loses its quotes; Domain is kept as written.
        cookie.path = std::string(StripQuotes(text));
        break;
      case Attribute::Domain:
        cookie.domain = std::string(text);
        hasDomain = true;
        break;
      case Attribute::Expires:
        expires = text;
        break;
      case Attribute::MaxAge:
        // A Max-Age that is not a whole number fitting 64 bits stays empty and adds no expiry.
        maxAge = WholeNumberIfItFits(text);
        break;
      case Attribute::Version:
        cookie.version = std::string(text);
        break;
      case Attribute::Comment:
        cookie.comment = std::string(text);
        break;
      case Attribute::CommentUrl:
        cookie.commentUrl = std::string(text);
        break;
      case Attribute::Port: {
        auto ports = PortList(text);
        if (!ports) {
          // Returns at once: later items are not read and no domain or expiry is set, so only the
          // verdict means anything.
          result.verdict = CookieVerdict::BadPortList;
          return result;
        }
        cookie.ports = std::move(*ports);
        break;
      }
      case Attribute::Count:
        break;
    }
  }

  // Without Domain the cookie belongs to the request host, which fits itself unless it is empty.
  if (!hasDomain) cookie.domain = std::string(host);
  // Expires wins over Max-Age, and an unreadable Expires makes the cookie expired at once.
  if (expires) {
    cookie.expiry = ParseCookieDate(*expires).value_or(kLongPast);
  } else if (maxAge && *maxAge >= 0 && *maxAge <= std::numeric_limits<std::time_t>::max() - now) {
    cookie.expiry = now + static_cast<std::time_t>(*maxAge);
  }
  result.verdict =
      DomainFitsHost(cookie.domain, host) ? CookieVerdict::Accepted : CookieVerdict::Dropped;
  return result;
}

void TIdCookieManager::TakeResponseHead(const std::vector<HeaderField>& head,
                                        const std::string& requestHost, std::time_t now) {
  // All Set-cookie headers first, then all Set-cookie2 headers, so the second
  // kind wins where both set the same name. A bad Port list fails the request;
  // the cookies read before it are kept.
  std::vector<Cookie> accepted;
  bool badPortList = false;
  for (const auto& [headerName, kind] : {std::pair{"set-cookie", CookieKind::SetCookie},
                                         std::pair{"set-cookie2", CookieKind::SetCookie2}}) {
    for (const HeaderField& field : head) {
      if (badPortList || !EqualsIgnoringCase(field.name, headerName)) continue;
      ParsedCookie parsed = ParseCookie(field.value, kind, requestHost, now);
      // A value longer than bounds_.bytes is parsed but never stored.
      const bool fits = field.value.size() <= bounds_.bytes;
      if (parsed.verdict == CookieVerdict::Accepted && fits) {
        accepted.push_back(std::move(parsed.cookie));
      }
      // Reached only while no earlier header failed, so once set it stays set and every later
      // header of either kind is skipped.
      badPortList = parsed.verdict == CookieVerdict::BadPortList;
    }
  }
  if (!accepted.empty()) {
    // All cookies of the head are stored under one hold of the lock.
    std::unique_lock lock(mutex_);
    for (Cookie& cookie : accepted) Store(std::move(cookie));
  }
  if (badPortList) {
    throw std::runtime_error("Set-cookie2 Port list holds an entry that is not a whole number");
  }
}

void TIdCookieManager::Store(Cookie cookie) {
  // Keys are lower case, so "A.com" and "a.com" share a group, and names that differ only in case
  // replace each other.
  const std::string domainKey = LowerCase(cookie.domain);
  auto found = byDomain_.find(domainKey);
  if (found == byDomain_.end()) {
    // groups_ is a list, so the iterator kept in byDomain_ stays valid while other groups come and
    // go.
    groups_.push_back(DomainGroup{domainKey, {}, {}});
    found = byDomain_.emplace(domainKey, std::prev(groups_.end())).first;
  }
  const GroupIt group = found->second;
  std::string nameKey = LowerCase(cookie.name);
  const auto stored = group->byName.find(nameKey);
  if (stored != group->byName.end()) {
    // The stored cookie keeps its place, its creation and its name and takes
    // everything else, its expiry included: a replacement with a past Expires
    // deletes it.
    Cookie& old = stored->second->cookie;
    cookie.name = std::move(old.name);
    old = std::move(cookie);
    return;
  }
  group->cookies.push_back(StoredCookie{std::move(cookie), ++creations_});
  const CookieIt added = std::prev(group->cookies.end());
  group->byName.emplace(std::move(nameKey), added);
  // creations_ only grows, so the new number is the largest and byAge_'s end is its place.
  byAge_.emplace_hint(byAge_.end(), added->created, std::pair{group, added});
  // A group's list runs in creation order, so its front is its oldest.
  if (group->cookies.size() > bounds_.perDomain) Erase(group, group->cookies.begin());
  // The total bound evicts the oldest cookie of any domain, which may belong to another group.
  if (byAge_.size() > bounds_.total) {
    const auto [oldestGroup, oldest] = byAge_.begin()->second;
    Erase(oldestGroup, oldest);
  }
}

void TIdCookieManager::Erase(GroupIt group, CookieIt cookie) {
  // The name key is read before the node holding the cookie is erased. A group left empty goes
  // too, along with its byDomain_ entry.
  group->byName.erase(LowerCase(cookie->cookie.name));
  byAge_.erase(cookie->created);
  group->cookies.erase(cookie);
  if (group->cookies.empty()) {
    byDomain_.erase(group->key);
    groups_.erase(group);
  }
}

void TIdCookieManager::DeleteExpired(std::time_t now) {
  std::unique_lock lock(mutex_);
  for (auto entry = byAge_.begin(); entry != byAge_.end();) {
    // Step on first: Erase removes this entry (and perhaps its group), never the next.
    const auto [group, cookie] = (entry++)->second;
    if (IsExpired(cookie->cookie, now)) Erase(group, cookie);
  }
}

std::optional<std::string> TIdCookieManager::CookieLine(const std::string& requestHost,
                                                        const std::string& requestPath,
                                                        std::time_t now) {
  // Takes and releases the exclusive lock itself; the shared lock below comes only after it.
  DeleteExpired(now);

  std::shared_lock lock(mutex_);
  // Gathering order: domains as first stored, within a domain the name
  // stored last first; a stable sort then orders the paths descending.
  std::vector<const Cookie*> selected;
  for (const DomainGroup& group : groups_) {
    for (auto stored = group.cookies.rbegin(); stored != group.cookies.rend(); ++stored) {
      if (IsSendable(stored->cookie, requestHost, requestPath)) selected.push_back(&stored->cookie);
    }
  }
  if (selected.empty()) return std::nullopt;
  // Paths compare with letter case aside, and equal ones keep gathering order. A path sorts before
  // its own prefixes: "/docs/x", "/docs", "/".
  std::stable_sort(selected.begin(), selected.end(), [](const Cookie* a, const Cookie* b) {
    return CompareIgnoringCase(b->path, a->path) < 0;
  });

  std::string line;
  // Pairs are joined as "n1=v1; n2=v2". The pointers stay valid because the shared lock is held
  // until the line is built.
  for (const Cookie* cookie : selected) {
    if (!line.empty()) line += "; ";
    line += cookie->name;
    line += '=';
    line += cookie->value;
  }
  return line;
}

}  // namespace zivazedo
