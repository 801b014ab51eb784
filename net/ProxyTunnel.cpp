/*
 * Opens an HTTP CONNECT tunnel through a proxy. OpenTunnel sends the request from
 * BuildConnectRequest, with the header value from ProxyAuthorization when there are credentials.
 * It then feeds each received piece to one TunnelAnswerParser until that reports good or bad. The
 * parser keeps the head parser's state across pieces and turns a malformed head, a non-2xx status
 * or trailing bytes into an error message, which OpenTunnel throws as EIdException.
 */
#include "ProxyTunnel.h"

#include "HttpClient.h"
#include "HttpRequest.h"

namespace zivazedo {

std::optional<std::string> ProxyAuthorization(const ProxyServer& server) {
  if (!server.hasCredentials) return std::nullopt;
  return BasicCredentials(server.user, server.password);
}

std::string BuildConnectRequest(const std::string& host, std::uint16_t port,
                                const std::optional<std::string>& proxyAuthorization) {
  // CONNECT always names the port, the default one too.
  const std::string authority = BracketedHost(host) + ":" + std::to_string(port);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\n";
  request += "Host: " + authority + "\r\n";
  if (proxyAuthorization) request += "Proxy-Authorization: " + *proxyAuthorization + "\r\n";
  request += "\r\n";
  return request;
}

TunnelAnswerParser::TunnelAnswerParser(std::size_t maxLineLength, std::size_t maxHeadBytes)
    : head_(maxLineLength, maxHeadBytes) {}

ParseResult TunnelAnswerParser::Parse(const char*& begin, const char* end) {
  const ParseResult result = head_.Parse(begin, end);
  if (result == ParseResult::bad) {
    error_ = "the proxy's answer to CONNECT is malformed: " + head_.error();
    return result;
  }
  if (result == ParseResult::needMore) return result;
  const int status = head_.head().statusCode;
  // Only a 2xx status opens the tunnel. Any other status, 407 included, is reported with its
  // status line.
  if (status < 200 || status > 299) {
    error_ = "the proxy refused the tunnel: " + head_.head().statusLine;
    return ParseResult::bad;
  }
  // Bytes after the head would belong to the tunnel, and OpenTunnel discards its buffer on return,
  // so they are refused rather than lost.
  if (begin != end) {
    error_ = "the proxy sent bytes after its answer to CONNECT";
    return ParseResult::bad;
  }
  return ParseResult::good;
}

std::string TunnelAnswerParser::ClosedError() const {
  if (!head_.HasStatusLine()) return "the proxy closed the connection before answering CONNECT";
  return "the proxy closed the connection inside its answer: " + head_.head().statusLine;
}

void OpenTunnel(ByteChannel& proxy, const std::string& host, std::uint16_t port,
                const std::optional<std::string>& proxyAuthorization, int waitMs) {
  const std::string request = BuildConnectRequest(host, port, proxyAuthorization);
  proxy.Send(request.data(), request.size());
  TunnelAnswerParser parser(TIdHTTP::MaxLineLength, TIdHTTP::ResponseHeadCap);
  char piece[4096];
  for (;;) {
    const std::size_t n = proxy.Receive(piece, sizeof piece, waitMs);
    // A receive of 0 bytes is taken as the proxy closing the connection; ClosedError tells whether
    // the proxy had begun its answer.
    if (n == 0) throw EIdException(parser.ClosedError());
    const char* begin = piece;
    const ParseResult result = parser.Parse(begin, piece + n);
    if (result == ParseResult::good) return;
    if (result == ParseResult::bad) throw EIdException(parser.error());
  }
}

}  // namespace zivazedo
