/*
 * Builds the bytes of an outgoing POST head from an absolute address. SplitHttpAddress checks and
 * splits the address, percent-encodes the target and derives the cookie path from it.
 * BuildRequestHead then lays out the request line and a fixed sequence of header lines, each
 * passed through FoldHeaderLine, with HostAndPort and BasicCredentials supplying values. Each
 * function works only on its arguments, and address errors surface as std::invalid_argument.
 */
#include "HttpRequest.h"

#include "Ascii.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zivazedo {

namespace {

std::uint16_t ParsePort(const std::string& text) {
  // Text AllDigits rejects gets the invalid-port message; DigitsValue's limit rejects values above
  // 65535, and 0 is refused on the next line.
  if (!AllDigits(text)) throw std::invalid_argument("invalid port \"" + text + "\"");
  const std::optional<std::uint64_t> port = DigitsValue(text, 10, 65535);
  if (!port || *port < 1) throw std::invalid_argument("port out of range: " + text);
  return static_cast<std::uint16_t>(*port);
}

// The target's first "/" up to its last "/" before the query.
std::string CookiePathOf(const std::string& target) {
  // Example: "/a/b/c?x=/y" is cut to "/a/b/c", giving first 0 and last 4, so "/a/b/"; slashes in
  // the query never count.
  const std::string beforeQuery = target.substr(0, target.find('?'));
  const std::size_t first = beforeQuery.find('/');
  const std::size_t last = beforeQuery.rfind('/');
  if (first == std::string::npos) return "/";
  return beforeQuery.substr(first, last - first + 1);
}

// Hex digits and colons, perhaps with a dotted IPv4 tail; whether the whole
// is a valid address is decided when connecting.
bool LooksLikeIPv6(const std::string& text) {
  if (text.find(':') == std::string::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
}

bool IsBreakCharacter(char c) { return c == ' ' || c == '\t' || c == ','; }

// Only blanks are dropped; a trailing comma or tab stays with its piece.
std::string WithoutTrailingBlanks(std::string piece) {
  while (!piece.empty() && piece.back() == ' ') piece.pop_back();
  return piece;
}

}  // namespace

std::uint16_t DefaultPort(bool tls) { return tls ? 443 : 80; }

HttpAddress SplitHttpAddress(const std::string& address) {
  std::string text = address;
  // Applies to the whole address, host included, before anything is split.
  std::replace(text.begin(), text.end(), '\\', '/');

  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string::npos) {
    throw std::invalid_argument("not an absolute address: \"" + address + "\"");
  }
  HttpAddress result;
  result.scheme = text.substr(0, schemeEnd);
  // Compared in lower case, while result.scheme keeps the letters as written.
  const std::string scheme = LowerCase(result.scheme);
  if (scheme != "http" && scheme != "https") {
    throw std::invalid_argument("unsupported scheme \"" + result.scheme + "\"");
  }
  result.tls = scheme == "https";
  result.port = DefaultPort(result.tls);

  const std::size_t authorityStart = schemeEnd + 3;
  const std::size_t slash = text.find('/', authorityStart);
  // With no slash after the host, slash is npos and substr clamps the count, so the authority runs
  // to the end and rest is empty.
  const std::string authority = text.substr(authorityStart, slash - authorityStart);
  const std::string rest = slash == std::string::npos ? std::string() : text.substr(slash + 1);

  std::size_t colon = authority.find(':');
  // Example: "[::1]:8080" gives host "::1", close 4, colon 5 and port "8080". "[]" leaves the host
  // empty, skips the IPv6 test and fails below as an address without host.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) throw std::invalid_argument("host without its \"]\"");
    result.host = authority.substr(1, close - 1);
    if (!result.host.empty() && !LooksLikeIPv6(result.host)) {
      throw std::invalid_argument("no IPv6 address in brackets: \"" + result.host + "\"");
    }
    colon = close + 1;
    if (colon == authority.size()) {
      colon = std::string::npos;
    } else if (authority[colon] != ':') {
      throw std::invalid_argument("invalid text after the host: \"" + authority.substr(colon) +
                                  "\"");
    }
  } else {
    // The first colon splits host from port, so "h:1:2" hands "1:2" to ParsePort, which throws.
    result.host = authority.substr(0, colon);
  }
  if (colon != std::string::npos) result.port = ParsePort(authority.substr(colon + 1));
  if (result.host.empty()) throw std::invalid_argument("address without host");
  for (const char c : result.host) {
    if (c == ' ' || IsControlByte(c)) {
      throw std::invalid_argument("host holds a blank or control byte");
    }
  }

  // Path, document and query joined are exactly "/" + rest; whatever follows
  // the first "#" is a fragment and never goes out.
  std::string target = "/" + rest;
  const std::size_t hash = target.find('#');
  if (hash != std::string::npos) target.erase(hash);
  result.target = EncodeRequestTarget(target);
  // Taken from the encoded target, so the cookie path matches the bytes sent.
  result.cookiePath = CookiePathOf(result.target);
  return result;
}

std::string EncodeRequestTarget(const std::string& target) {
  std::string encoded;
  encoded.reserve(target.size());
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    // A "%" already in the target is copied as is, so existing escapes are not encoded twice.
    if (byte <= 0x20 || byte >= 0x7F) {
      AppendPercentEncoded(encoded, byte);
    } else {
      encoded += c;
    }
  }
  return encoded;
}

// Example with width 10: "Cookie: a=1; b=2" (16 bytes) marks the blank at 7; at i 10 the column is
// 11, so "Cookie: " is cut with its blank dropped, and the new piece starts at 8 with column 3,
// giving "Cookie:\r\n a=1; b=2". The semicolon is no break character; the blank after it is.
std::string FoldHeaderLine(const std::string& line, std::size_t width) {
  if (line.size() <= width) return line;
  const std::size_t n = line.size();
  const std::size_t none = std::string::npos;
  std::string folded;
  std::size_t start = 0;  // first character of the current piece
  std::size_t mark = none;
  std::size_t column = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < n; ++i) {
    ++column;
    // The mark comes from characters before i, so the character passing width is never itself the
    // cut; n - (mark + 1) > 1 keeps a single last character from being folded alone.
    if (column > width && mark != none && n - (mark + 1) > 1) {
      folded += WithoutTrailingBlanks(line.substr(start, mark + 1 - start));
      folded += "\r\n ";
      start = mark + 1;
      mark = none;
      // The cut fell right before i: break characters from i on are skipped so none becomes the
      // next mark, but start stays put, so they remain in the next piece's text.
      if (i == start) {
        while (i < n && IsBreakCharacter(line[i])) ++i;
        if (i == n) break;
      }
      // Recounts the column over the new piece's characters up to and including i.
      column = i - start + 1;
    }
    if (line[i] == '"') {
      // Quote state carries across folds, so a break inside a quoted string is never used, even on
      // a later line.
      quoted = !quoted;
    } else if (!quoted && IsBreakCharacter(line[i])) {
      mark = i;
    }
  }
  folded += WithoutTrailingBlanks(line.substr(start));
  return folded;
}

std::optional<std::string> SafeCookieLine(const std::string& value) {
  static const std::string kSeparator = "; ";
  std::string kept;
  std::size_t begin = 0;
  // The <= lets an empty value or a trailing separator give one last empty item, which is skipped;
  // after the last item begin passes the size and the loop ends. Example: "a=1; b=2" with a
  // control byte in the second item yields "a=1".
  while (begin <= value.size()) {
    std::size_t end = value.find(kSeparator, begin);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(begin, end - begin);
    if (!HasControlByte(item) && !item.empty()) {
      if (!kept.empty()) kept += kSeparator;
      kept += item;
    }
    begin = end + kSeparator.size();
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string BracketedHost(const std::string& host) {
  // front() is reached only when a colon was found, so the host is non-empty there; a host already
  // starting with "[" is left alone.
  const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
  return ipv6 ? "[" + host + "]" : host;
}

std::string HostAndPort(const std::string& host, std::uint16_t port, bool tls) {
  const std::string name = BracketedHost(host);
  // Example: ("::1", 8080, false) gives "[::1]:8080"; a host with port 443 and tls gives the bare
  // host.
  return port == DefaultPort(tls) ? name : name + ":" + std::to_string(port);
}

std::string BuildRequestHead(const RequestHeadValues& values) {
  const std::string hostLine = HostAndPort(values.host, values.port, values.tls);
  const std::string target =
      values.absoluteForm ? "http://" + hostLine + values.target : values.target;
  std::string head = "POST " + target + " HTTP/1.0\r\n";
  const auto addLine = [&head](const std::string& name, const std::string& value) {
    head += FoldHeaderLine(name + ": " + value);
    head += "\r\n";
  };
  addLine("Connection", "keep-alive");
  addLine("Content-Type", values.contentType);
  addLine("Content-Length", std::to_string(values.contentLength));
  addLine("Host", hostLine);
  addLine("Accept", values.accept);
  addLine("User-Agent", values.userAgent);
  // Empty user and password, which encode to "Basic Og==".
  if (values.basicAuthorization) addLine("Authorization", BasicCredentials("", ""));
  // Explicit proxy credentials take precedence; the empty Basic ones go out only without them.
  if (values.proxyAuthorization) {
    addLine("Proxy-Authorization", *values.proxyAuthorization);
  } else if (values.basicProxyAuthorization) {
    addLine("Proxy-Authorization", BasicCredentials("", ""));
  }
  if (values.cookie) addLine("Cookie", *values.cookie);
  // The empty line ends the head; the body follows it directly.
  head += "\r\n";
  return head;
}

std::string BasicCredentials(const std::string& user, const std::string& password) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string plain = user + ":" + password;
  std::string encoded;
  std::size_t i = 0;
  // Each group of three bytes becomes four alphabet characters of six bits each, high bits first.
  for (; i + 2 < plain.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(plain[i]) << 16 |
                       static_cast<unsigned char>(plain[i + 1]) << 8 |
                       static_cast<unsigned char>(plain[i + 2]);
    encoded += kAlphabet[v >> 18 & 63];
    encoded += kAlphabet[v >> 12 & 63];
    encoded += kAlphabet[v >> 6 & 63];
    encoded += kAlphabet[v & 63];
  }
  // A remainder of one byte gives two characters and "==", of two bytes three characters and "=".
  // Example: ":" alone is 0x3A, giving indices 14 and 32, so "Og==".
  const std::size_t left = plain.size() - i;
  if (left > 0) {
    unsigned v = static_cast<unsigned char>(plain[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(plain[i + 1]) << 8;
    encoded += kAlphabet[v >> 18 & 63];
    encoded += kAlphabet[v >> 12 & 63];
    encoded += left == 2 ? kAlphabet[v >> 6 & 63] : '=';
    encoded += '=';
  }
  return "Basic " + encoded;
}

}  // namespace zivazedo
