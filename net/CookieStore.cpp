#include "CookieStore.h"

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

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                 [](char x, char y) { return Lower(x) == Lower(y); });
  return found != haystack.end() || needle.empty();
}

// The collation for ordering paths: bytes compared as unsigned values after
// folding ASCII letters to lower case. It is locale-free, so the order of a
// Cookie line never depends on the machine's settings.
int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(Lower(a[i]));
    const auto y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

// A control byte in a Cookie line could break the request head.
bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// Digits only, at most maxDigits of them.
std::optional<int> SmallNumber(std::string_view text, std::size_t maxDigits) {
  if (!AllDigits(text) || text.size() > maxDigits) return std::nullopt;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// An optional sign and decimal digits; nothing when the value does not fit.
std::optional<long long> WholeNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!AllDigits(text)) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    const int digit = c - '0';
    if (value > (std::numeric_limits<long long>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::string_view StripQuotes(std::string_view text) {
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// ---- Expires dates ----

constexpr std::array<std::string_view, 7> kDayNames = {"sun", "mon", "tue", "wed",
                                                       "thu", "fri", "sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};

// 1 to 12 for a three-letter month name, else 0.
int MonthNumber(std::string_view word) {
  for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
    if (EqualsNoCase(word, kMonthNames[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool IsDayName(std::string_view word) {
  return std::any_of(kDayNames.begin(), kDayNames.end(),
                     [word](std::string_view day) { return EqualsNoCase(word, day); });
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Splits off the text up to the first separator; the separator is dropped, and
// for a blank so are the blanks after it. Nothing when there is no separator.
std::optional<std::string_view> TakeField(std::string_view& rest, char separator) {
  const std::size_t cut = rest.find(separator);
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view field = rest.substr(0, cut);
  rest = rest.substr(cut + 1);
  if (separator == ' ') rest = SkipBlanks(rest);
  return field;
}

// The next blank-separated word, or an empty view at the end.
std::string_view TakeWord(std::string_view& rest) {
  const std::size_t cut = rest.find(' ');
  const std::string_view word = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view() : SkipBlanks(rest.substr(cut));
  return word;
}

// hh:mm:ss as seconds after midnight.
std::optional<int> TimeOfDay(std::string_view word) {
  std::string_view rest = word;
  const auto hours = TakeField(rest, ':');
  const auto minutes = hours ? TakeField(rest, ':') : std::nullopt;
  if (!minutes) return std::nullopt;
  const auto h = SmallNumber(*hours, 2);
  const auto m = SmallNumber(*minutes, 2);
  const auto s = SmallNumber(rest, 2);
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

// Seconds east of GMT. A zone of up to 4 characters ("GMT", "UTC", "Z")
// counts as GMT; a longer one must be a sign and four digits hhmm.
std::optional<int> ZoneOffset(std::string_view word) {
  if (word.size() <= 4) return 0;
  if (word.size() != 5 || (word[0] != '+' && word[0] != '-')) return std::nullopt;
  const auto h = SmallNumber(word.substr(1, 2), 2);
  const auto m = SmallNumber(word.substr(3, 2), 2);
  if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
  const int offset = *h * 3600 + *m * 60;
  return word[0] == '-' ? -offset : offset;
}

// ---- Set-cookie items ----

enum class Attribute { Path, Domain, Expires, MaxAge, Version, Comment, Port, CommentUrl, Count };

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
    if (!EqualsNoCase(name, text)) continue;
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
    const auto port = WholeNumber(Trim(rest.substr(0, cut)));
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

bool IsExpired(const Cookie& cookie, std::time_t now) {
  return cookie.expiry && *cookie.expiry <= now;
}

bool IsSendable(const Cookie& cookie, std::string_view host, std::string_view path) {
  return !cookie.secure && !cookie.value.empty() && !cookie.path.empty() &&
         path.compare(0, cookie.path.size(), cookie.path) == 0 &&
         ContainsNoCase(host, cookie.domain) && !HasControlByte(cookie.name) &&
         !HasControlByte(cookie.value);
}

}  // namespace

std::optional<std::time_t> ParseCookieDate(std::string_view text) {
  std::string_view rest = Trim(text);
  if (rest.size() > 3 && IsDayName(rest.substr(0, 3)) && (rest[3] == ',' || rest[3] == ' ')) {
    rest.remove_prefix(rest[3] == ',' ? 4 : 3);
    rest = SkipBlanks(rest);
  }

  // Day, month and year are separated by whichever of blank and "-" comes first.
  const std::size_t firstSeparator = rest.find_first_of(" -");
  if (firstSeparator == std::string_view::npos) return std::nullopt;
  const char separator = rest[firstSeparator];
  const auto first = TakeField(rest, separator);
  const auto second = first ? TakeField(rest, separator) : std::nullopt;
  if (!second) return std::nullopt;
  const std::string_view yearText = TakeWord(rest);

  int month = MonthNumber(*first);
  std::string_view dayText = *second;
  if (month == 0) {
    month = MonthNumber(*second);
    dayText = *first;
  }
  const auto day = SmallNumber(dayText, 2);
  auto year = SmallNumber(yearText, 4);
  if (month == 0 || !day || !year) return std::nullopt;
  if (yearText.size() <= 2) *year += *year < 80 ? 2000 : 1900;
  if (*day < 1 || *day > DaysInMonth(*year, month)) return std::nullopt;

  int seconds = 0;
  std::string_view word = TakeWord(rest);
  if (word.find(':') != std::string_view::npos) {
    const auto time = TimeOfDay(word);
    if (!time) return std::nullopt;
    seconds = *time;
    word = TakeWord(rest);
  }
  int offset = 0;
  if (!word.empty()) {
    const auto zone = ZoneOffset(word);
    if (!zone) return std::nullopt;
    offset = *zone;
  }
  if (!rest.empty()) return std::nullopt;

  // The instant is the same in every time zone; local time is only its display.
  const std::int64_t instant = DaysFromCivil(*year, month, *day) * 86400 + seconds - offset;
  return static_cast<std::time_t>(instant);
}

bool IsDottedIPv4(std::string_view host) {
  std::string_view rest = host;
  for (int part = 0; part < 4; ++part) {
    const std::size_t cut = rest.find('.');
    if ((part < 3) == (cut == std::string_view::npos)) return false;
    const auto number = SmallNumber(rest.substr(0, cut), 3);
    if (!number || *number > 255) return false;
    rest = part < 3 ? rest.substr(cut + 1) : std::string_view();
  }
  return true;
}

ParsedCookie ParseCookie(std::string_view value, CookieKind kind, std::string_view host,
                         std::time_t now) {
  ParsedCookie result;
  Cookie& cookie = result.cookie;
  std::array<bool, static_cast<std::size_t>(Attribute::Count)> seen{};
  std::optional<std::string_view> expires;
  std::optional<long long> maxAge;
  bool hasDomain = false;

  bool firstItem = true;
  std::string_view rest = value;
  for (bool more = true; more;) {
    const std::size_t cut = rest.find(';');
    const std::string_view item = Trim(rest.substr(0, cut));
    more = cut != std::string_view::npos;
    rest = more ? rest.substr(cut + 1) : std::string_view();

    const std::size_t equals = item.find('=');
    if (firstItem) {
      firstItem = false;
      if (equals != std::string_view::npos) {
        cookie.name = std::string(item.substr(0, equals));
        cookie.value = std::string(item.substr(equals + 1));
      }
      continue;
    }
    if (equals == std::string_view::npos) {
      if (EqualsNoCase(item, "secure")) cookie.secure = true;
      if (kind == CookieKind::SetCookie2 && EqualsNoCase(item, "discard")) cookie.discard = true;
      continue;
    }
    // Attribute names are not trimmed: "path =/" names no attribute.
    const auto attribute = AttributeNamed(item.substr(0, equals), kind);
    if (!attribute || seen[static_cast<std::size_t>(*attribute)]) continue;
    seen[static_cast<std::size_t>(*attribute)] = true;
    const std::string_view text = item.substr(equals + 1);
    switch (*attribute) {
      case Attribute::Path:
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
        maxAge = WholeNumber(text);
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

  if (!hasDomain) cookie.domain = std::string(host);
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
      if (badPortList || !EqualsNoCase(field.name, headerName)) continue;
      ParsedCookie parsed = ParseCookie(field.value, kind, requestHost, now);
      if (parsed.verdict == CookieVerdict::Accepted) accepted.push_back(std::move(parsed.cookie));
      badPortList = parsed.verdict == CookieVerdict::BadPortList;
    }
  }
  if (!accepted.empty()) {
    std::unique_lock lock(mutex_);
    for (Cookie& cookie : accepted) Store(std::move(cookie));
  }
  if (badPortList) {
    throw std::runtime_error("Set-cookie2 Port list holds an entry that is not a whole number");
  }
}

void TIdCookieManager::Store(Cookie cookie) {
  const std::string domainKey = LowerCopy(cookie.domain);
  auto group = byDomain_.find(domainKey);
  if (group == byDomain_.end()) {
    groups_.push_back(DomainGroup{domainKey, {}, {}});
    group = byDomain_.emplace(domainKey, std::prev(groups_.end())).first;
  }
  DomainGroup& cookies = *group->second;
  std::string nameKey = LowerCopy(cookie.name);
  const auto stored = cookies.byName.find(nameKey);
  if (stored == cookies.byName.end()) {
    cookies.cookies.push_back(std::move(cookie));
    cookies.byName.emplace(std::move(nameKey), std::prev(cookies.cookies.end()));
    return;
  }
  // The stored cookie keeps its place and its name and takes everything else,
  // its expiry included: a replacement with a past Expires deletes it.
  Cookie& old = *stored->second;
  cookie.name = std::move(old.name);
  old = std::move(cookie);
}

void TIdCookieManager::DeleteExpired(std::time_t now) {
  std::unique_lock lock(mutex_);
  for (auto group = groups_.begin(); group != groups_.end();) {
    for (auto cookie = group->cookies.begin(); cookie != group->cookies.end();) {
      if (IsExpired(*cookie, now)) {
        group->byName.erase(LowerCopy(cookie->name));
        cookie = group->cookies.erase(cookie);
      } else {
        ++cookie;
      }
    }
    if (group->cookies.empty()) {
      byDomain_.erase(group->key);
      group = groups_.erase(group);
    } else {
      ++group;
    }
  }
}

std::optional<std::string> TIdCookieManager::CookieLine(const std::string& requestHost,
                                                        const std::string& requestPath,
                                                        std::time_t now) {
  DeleteExpired(now);

  std::shared_lock lock(mutex_);
  // Gathering order: domains as first stored, within a domain the name
  // stored last first; a stable sort then orders the paths descending.
  std::vector<const Cookie*> selected;
  for (const DomainGroup& group : groups_) {
    for (auto cookie = group.cookies.rbegin(); cookie != group.cookies.rend(); ++cookie) {
      if (IsSendable(*cookie, requestHost, requestPath)) selected.push_back(&*cookie);
    }
  }
  if (selected.empty()) return std::nullopt;
  std::stable_sort(selected.begin(), selected.end(), [](const Cookie* a, const Cookie* b) {
    return CompareNoCase(b->path, a->path) < 0;
  });

  std::string line;
  for (const Cookie* cookie : selected) {
    if (!line.empty()) line += "; ";
    line += cookie->name;
    line += '=';
    line += cookie->value;
  }
  return line;
}

}  // namespace zivazedo
