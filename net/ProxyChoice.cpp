/*
 * Decides for each request whether to go direct, go through an HTTP proxy or refuse, reading
 * variables only through the injected lookup. ChooseProxy sends loopback hosts direct first, then
 * picks the proxy variable and consults no_proxy through NoProxyCovers, and only then parses the
 * address, turning its invalid_argument into a refused route. Hosts and list items are compared as
 * ComparableHost yields them. IP literals are compared as raw bytes by SamePrefix, so different
 * spellings of one address match.
 */
#include "ProxyChoice.h"

#include "Ascii.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace zivazedo {

namespace {

// An IP address as its bytes: 4 for IPv4, 16 for IPv6.
struct IpBytes {
  std::array<unsigned char, 16> bytes{};
  std::size_t size = 0;
};

std::string WithoutBrackets(std::string_view host) {
  // Brackets are stripped only as a matched pair: "[::1]" gives "::1", and "[::1" stays as it is.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

std::optional<IpBytes> ParseIp(const std::string& text) {
  IpBytes ip;
  if (::inet_pton(AF_INET, text.c_str(), ip.bytes.data()) == 1) {
    ip.size = 4;
    return ip;
  }
  if (::inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1) {
    ip.size = 16;
    return ip;
  }
  return std::nullopt;
}

// True when the first bits of both addresses agree.
bool SamePrefix(const IpBytes& a, const IpBytes& b, std::size_t bits) {
  // Addresses of different families never match, and a prefix longer than the address matches
  // nothing.
  if (a.size != b.size || bits > a.size * 8) return false;
  for (std::size_t i = 0; i < bits / 8; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  const std::size_t rest = bits % 8;
  if (rest == 0) return true;
  // For bits 20, bytes 0 and 1 are compared whole, and rest 4 gives mask 0xF0 for byte 2.
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a.bytes[bits / 8] & mask) == (b.bytes[bits / 8] & mask);
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  const char lower = LowerCase(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The i + 2 < size test makes sure both hex digits exist: a final "%4" is copied as it is, and
    // "%41" becomes "A".
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::uint16_t ParseProxyPort(std::string_view text) {
  const std::optional<std::uint64_t> port =
      AllDigits(text) ? DigitsValue(text, 10, 65535) : std::nullopt;
  // Empty or non-digit text fails AllDigits, and 0 is refused here, so only 1 to 65535 passes.
  if (!port || *port < 1) {
    throw std::invalid_argument("the proxy's port \"" + std::string(text) +
                                "\" is not a number from 1 to 65535");
  }
  return static_cast<std::uint16_t>(*port);
}

// The first of the names that is set, and its value.
std::optional<std::string> FirstSet(const EnvironmentLookup& environment,
                                    std::initializer_list<const char*> names, std::string& which) {
  for (const char* name : names) {
    if (std::optional<std::string> value = environment(name)) {
      // which gets the variable's name, so a refusal can say where the address came from.
      which = name;
      return value;
    }
  }
  return std::nullopt;
}

bool NoProxyItemCovers(std::string_view item, const std::string& host,
                       const std::optional<IpBytes>& hostIp) {
  if (item == "*") return true;
  const std::size_t slash = item.find('/');
  if (slash != std::string_view::npos) {
    const std::optional<IpBytes> range = ParseIp(WithoutBrackets(item.substr(0, slash)));
    const std::string_view bits = item.substr(slash + 1);
    if (!range || !hostIp || !AllDigits(bits)) return false;
    const std::optional<std::uint64_t> count = DigitsValue(bits, 10, 128);
    return count && SamePrefix(*range, *hostIp, static_cast<std::size_t>(*count));
  }
  // A bare IP item must equal the host address in every bit.
  if (const std::optional<IpBytes> ip = ParseIp(WithoutBrackets(item))) {
    return hostIp && SamePrefix(*ip, *hostIp, ip->size * 8);
  }
  // An address is matched whole or by a range, never as a name's suffix.
  if (hostIp) return false;
  while (!item.empty() && item.front() == '.') item.remove_prefix(1);
  while (!item.empty() && item.back() == '.') item.remove_suffix(1);
  if (item.empty()) return false;
  const std::string name = LowerCase(item);
  if (host == name) return true;
  // The item covers the host itself or any name ending in "." plus the item: item "b.c" covers
  // "a.b.c" but not "ab.c".
  return host.size() > name.size() &&
         host.compare(host.size() - name.size(), name.size(), name) == 0 &&
         host[host.size() - name.size() - 1] == '.';
}

// The host as no_proxy items are compared with it: without brackets or a
// trailing dot, in lower case.
std::string ComparableHost(const std::string& host) {
  // Trailing dots are dropped, so "host." and "host" compare equal.
  std::string plain = LowerCase(WithoutBrackets(host));
  while (!plain.empty() && plain.back() == '.') plain.pop_back();
  return plain;
}

}  // namespace

EnvironmentLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    // A variable set to an empty value still yields a string, and ChooseProxy counts it as set.
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

bool ProxyChoice::operator==(const ProxyChoice& other) const {
  return route == other.route && server.host == other.server.host &&
         server.port == other.server.port && server.hasCredentials == other.server.hasCredentials &&
         server.user == other.server.user && server.password == other.server.password &&
         refusal == other.refusal;
}

ProxyServer ParseProxyAddress(const std::string& address) {
  std::string_view rest = TrimBlankAndControl(address);
  const std::size_t schemeEnd = rest.find("://");
  if (schemeEnd != std::string_view::npos) {
    const std::string scheme = LowerCase(rest.substr(0, schemeEnd));
    if (scheme != "http") {
      throw std::invalid_argument("the proxy's scheme \"" + scheme +
                                  "\" is not supported, only http proxies are");
    }
    rest.remove_prefix(schemeEnd + 3);
  }
  // Everything from the first "/", "?" or "#" on is dropped, so "h:8080/" gives host h and port
  // 8080.
  rest = rest.substr(0, rest.find_first_of("/?#"));

  ProxyServer server;
  // The last "@" ends the user info, so a raw "@" in a password still parses: "u:p@ss@h" gives
  // user "u", password "p@ss" and host "h".
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = rest.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    server.hasCredentials = true;
    server.user = PercentDecoded(userInfo.substr(0, colon));
    if (colon != std::string_view::npos)
      server.password = PercentDecoded(userInfo.substr(colon + 1));
    rest.remove_prefix(at + 1);
  }

  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      throw std::invalid_argument("the proxy's IPv6 address has no closing bracket");
    }
    // "[::1]:3128" gives host "::1" and port text "3128". Anything after "]" other than ":port" is
    // malformed.
    server.host = std::string(rest.substr(1, close - 1));
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw std::invalid_argument("the proxy's address is malformed");
      port = after.substr(1);
    }
  } else if (rest.find(':') != rest.rfind(':')) {
    server.host = std::string(rest);  // an IPv6 literal without brackets, no port
  } else {
    // With one colon at most, this splits host and port. "h:" leaves an empty port text, so the
    // default 1080 stays.
    const std::size_t colon = rest.find(':');
    server.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) port = rest.substr(colon + 1);
  }
  if (server.host.empty()) throw std::invalid_argument("the proxy's address has no host");
  for (const char c : server.host) {
    if (c == ' ' || IsControlByte(c)) {
      throw std::invalid_argument("the proxy's host holds a blank or control byte");
    }
  }
  if (!port.empty()) server.port = ParseProxyPort(port);
  return server;
}

ProxyChoice ChooseProxy(const EnvironmentLookup& environment, bool tls, const std::string& host) {
  ProxyChoice choice;
  // Loopback is decided before any variable is read, so no proxy setting, malformed or not, can
  // affect it.
  if (IsLoopbackHost(host)) return choice;

  std::string variable;
  // http_proxy is taken in lower case only: a web server's scripts get an
  // HTTP_PROXY variable from any client's "Proxy:" request header.
  std::optional<std::string> proxy =
      tls ? FirstSet(environment, {"https_proxy", "HTTPS_PROXY"}, variable)
          : FirstSet(environment, {"http_proxy"}, variable);
  // all_proxy is read only when none of the scheme's own variables is set. One set to "" still
  // ends the search and, by the next line, means direct.
  if (!proxy) proxy = FirstSet(environment, {"all_proxy", "ALL_PROXY"}, variable);
  if (!proxy || TrimBlankAndControl(*proxy).empty()) return choice;

  std::string ignored;
  const std::optional<std::string> noProxy =
      FirstSet(environment, {"no_proxy", "NO_PROXY"}, ignored);
  // no_proxy is checked before the address is parsed, so a covered host goes direct even when the
  // proxy value is malformed.
  if (noProxy && NoProxyCovers(*noProxy, host)) return choice;

  try {
    choice.server = ParseProxyAddress(*proxy);
    choice.route = ProxyChoice::Route::proxy;
  } catch (const std::invalid_argument& error) {
    choice.route = ProxyChoice::Route::refused;
    // The message names the variable, as in "proxy from https_proxy: the proxy's address has no
    // host".
    choice.refusal = "proxy from " + variable + ": " + error.what();
  }
  return choice;
}

bool NoProxyCovers(const std::string& noProxy, const std::string& host) {
  const std::string plain = ComparableHost(host);
  const std::optional<IpBytes> hostIp = ParseIp(plain);
  std::string_view list = noProxy;
  for (;;) {
    // Each pass takes the text up to the next comma, or the rest of the list when no comma is
    // left. Empty items such as the one in ",," are skipped.
    const std::size_t comma = list.find(',');
    const std::string_view item = TrimBlankAndControl(list.substr(0, comma));
    if (!item.empty() && NoProxyItemCovers(item, plain, hostIp)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

bool IsLoopbackHost(const std::string& host) {
  const std::string plain = ComparableHost(host);
  if (plain == "localhost") return true;
  const std::string suffix = ".localhost";
  // At least one byte must come before ".localhost", so ".localhost" alone does not count.
  if (plain.size() > suffix.size() &&
      plain.compare(plain.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return true;
  }
  const std::optional<IpBytes> ip = ParseIp(plain);
  if (!ip) return false;
  // For IPv4, any 127.x.y.z counts. For IPv6, only ::1 counts: fifteen zero bytes and then 1,
  // compared in all 128 bits.
  if (ip->size == 4) return ip->bytes[0] == 127;
  IpBytes loopback6;
  loopback6.size = 16;
  loopback6.bytes[15] = 1;
  return SamePrefix(*ip, loopback6, 128);
}

}  // namespace zivazedo
