// A tunnel through an HTTP proxy for https: the CONNECT request that asks
// for it and the reading of the proxy's answer as pure functions over bytes,
// and the exchange itself over a channel to the proxy.
#pragma once

#include "ByteChannel.h"
#include "HttpParse.h"
#include "ProxyChoice.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zivazedo {

// "Basic " and the base64 of the proxy's credentials, or nothing when its
// address holds none.
std::optional<std::string> ProxyAuthorization(const ProxyServer& server);

// "CONNECT host:port HTTP/1.1", "Host: host:port", the Proxy-Authorization
// line when a value is given, and the empty line, each ended by CR LF. An
// IPv6 literal stands in brackets.
std::string BuildConnectRequest(const std::string& host, std::uint16_t port,
                                const std::optional<std::string>& proxyAuthorization);

// Reads the proxy's answer to CONNECT. good: the head is whole and its status
// is 200..299, the tunnel is open; bad: any other status, a malformed head,
// or bytes after the head (nothing may come before the client's first TLS
// bytes), see error(); needMore: every byte was taken.
class TunnelAnswerParser {
 public:
  TunnelAnswerParser(std::size_t maxLineLength, std::size_t maxHeadBytes);

  ParseResult Parse(const char*& begin, const char* end);
  const std::string& error() const { return error_; }
  // The failure when the proxy closed before its answer was whole.
  std::string ClosedError() const;

 private:
  ResponseHeadParser head_;
  std::string error_;
};

// Sends CONNECT for host:port over the channel to the proxy and reads the
// answer, each wait at most waitMs (0: no limit). Returns once the tunnel is
// open; throws EIdException when the proxy refused it, closed or failed.
void OpenTunnel(ByteChannel& proxy, const std::string& host, std::uint16_t port,
                const std::optional<std::string>& proxyAuthorization, int waitMs);

}  // namespace zivazedo
