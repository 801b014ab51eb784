// The sending side of the upload POST as pure functions: taking the address
// apart, the request target, folding of long header lines and the request head.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zivazedo {

// An absolute address taken apart. Host and port go to the connection and
// the Host line; target is what the request line carries.
struct HttpAddress {
  std::string scheme;
  bool tls = false;         // https
  std::string host;         // as written in the address, an IPv6 literal without its brackets
  std::uint16_t port = 80;  // when the address names none: 80, or 443 for https
  std::string target;       // path + document + query, cut at "#", percent-encoded
  std::string cookiePath;   // the target from its first "/" up to the last "/" before the query
};

// The port of an address that names none: 80 for http, 443 for https.
std::uint16_t DefaultPort(bool tls);

// Splits "http://host[:port]/rest" or "https://..." (the scheme in any letter
// case); an IPv6 literal host stands in brackets ("http://[::1]:8080/"). Every "\" counts as "/".
// The target is cut at the first "#", and every byte that may never stand in a request target
// (blank, control bytes, DEL, 0x80 and above) is percent-encoded; everything else goes out as it
// stands. Throws std::invalid_argument for an address without "://", any
// other scheme, an empty host or one holding a blank or control byte, a "["
// without its "]" or anything but an IPv6 literal between them, and a port
// that is not a number from 1 to 65535.
HttpAddress SplitHttpAddress(const std::string& address);

// Percent-encodes the bytes that may never appear in a request target.
std::string EncodeRequestTarget(const std::string& target);

// Folds a header line longer than width characters by word wrap. A blank,
// tab or comma outside double quotes marks a possible break; when the column
// passes width and a mark lies in the current piece, the piece ends after the
// mark and the next one starts on a new line with one blank. Break characters
// right at the cut are passed over without becoming marks. A fold is made
// only when more than one character remains. Trailing blanks of each piece
// are dropped. The pieces are joined with CR LF and one blank.
std::string FoldHeaderLine(const std::string& line, std::size_t width = 1024);

// Drops every "name=value" item of a Cookie line value (items joined by
// "; ") that holds a control byte, so nothing a response set can break the
// request head. Yields nothing when no item is left.
std::optional<std::string> SafeCookieLine(const std::string& value);

// What one request head carries besides the fixed request line parts.
struct RequestHeadValues {
  std::string target;
  std::string host;  // an IPv6 literal without brackets
  std::uint16_t port = 80;
  bool tls = false;  // the Host line names the port unless it is the scheme's default
  std::string contentType;
  std::int64_t contentLength = 0;
  std::string accept;
  std::string userAgent;
  bool basicAuthorization = false;
  bool basicProxyAuthorization = false;
  std::optional<std::string> cookie;
  // Through a proxy: the request line names the whole address, "http://",
  // the Host line's value and the target.
  bool absoluteForm = false;
  // The Proxy-Authorization value for a proxy's own credentials; it takes
  // the place of the empty Basic credentials sent after a 407.
  std::optional<std::string> proxyAuthorization;
};

// The host as an address's authority writes it: an IPv6 literal in brackets.
std::string BracketedHost(const std::string& host);

// host, and ":" port unless it is the scheme's default: the Host line's
// value. An IPv6 literal stands in brackets.
std::string HostAndPort(const std::string& host, std::uint16_t port, bool tls);

// The whole request head: "POST target HTTP/1.0" (the absolute address in
// place of the target through a proxy), the header lines in their fixed order
// (each folded when longer than 1024 characters) and the empty line, every
// line ended by CR LF.
std::string BuildRequestHead(const RequestHeadValues& values);

// "Basic " and the base64 of "user:password".
std::string BasicCredentials(const std::string& user, const std::string& password);

}  // namespace zivazedo
