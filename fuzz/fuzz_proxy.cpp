// What a proxy and the environment hand the client: the proxy's answer to
// CONNECT, a proxy address and a no_proxy list. The answer parser gives the
// same result whether the bytes come whole or in pieces (bytes after the head
// are seen only in the read that holds them), opens the tunnel only for a
// 2xx status, and a proxy address that is taken has a host fit for a
// request line.
#include "HttpRequest.h"
#include "ProxyChoice.h"
#include "ProxyTunnel.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <stdexcept>

using namespace zivazedo;

namespace {

ParseResult ParseInPieces(const std::string& bytes, std::size_t piece, std::size_t& left) {
  TunnelAnswerParser parser(16384, 64 * 1024);
  ParseResult result = ParseResult::needMore;
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  while (result == ParseResult::needMore && begin != end) {
    const char* stop = begin + std::min<std::size_t>(piece, static_cast<std::size_t>(end - begin));
    result = parser.Parse(begin, stop);
    if (result == ParseResult::good) left = static_cast<std::size_t>(end - stop);
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t piece = input.ConsumeIntegralInRange<std::size_t>(1, 64);
  const std::string address = input.ConsumeRandomLengthString(128);
  const std::string noProxy = input.ConsumeRandomLengthString(128);
  const std::string host = input.ConsumeRandomLengthString(64);
  const std::string answer = input.ConsumeRemainingBytesAsString();

  std::size_t wholeLeft = 0;
  std::size_t piecesLeft = 0;
  const ParseResult whole = ParseInPieces(answer, answer.size() + 1, wholeLeft);
  const ParseResult pieces = ParseInPieces(answer, piece, piecesLeft);
  if (whole == ParseResult::good && pieces != ParseResult::good) std::abort();
  if (pieces == ParseResult::bad && whole != ParseResult::bad) std::abort();
  if (whole == ParseResult::good && wholeLeft != 0) std::abort();
  if (whole == ParseResult::good) {
    const int status = StatusCodeOf(answer.substr(0, answer.find('\n')));
    if (status < 200 || status > 299) std::abort();
  }

  try {
    const ProxyServer server = ParseProxyAddress(address);
    if (server.host.empty() || server.port == 0) std::abort();
    for (const char c : server.host) {
      if (c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    // CR and LF only as the line ends.
    const std::string request = BuildConnectRequest(server.host, server.port, std::nullopt);
    for (std::size_t i = 0; i < request.size(); ++i) {
      if (request[i] == '\r' && (i + 1 == request.size() || request[i + 1] != '\n')) std::abort();
      if (request[i] == '\n' && (i == 0 || request[i - 1] != '\r')) std::abort();
    }
  } catch (const std::invalid_argument&) {
  }
  NoProxyCovers(noProxy, host);
  IsLoopbackHost(host);
  return 0;
}
