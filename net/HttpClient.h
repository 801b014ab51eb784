// The HTTP client of the upload: one HTTP/1.0 POST per call, on a new TCP
// connection (IPv6 or IPv4, every address of the name; plain, or TLS for
// https), answered by the body text or an
// exception. The request and response bytes are the same either way.
#pragma once

#include "ByteChannel.h"
#include "Connect.h"
#include "CookieHook.h"
#include "ProxyChoice.h"
#include "Stream.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zivazedo {

struct ResponseHead;
struct HttpAddress;

// A failure decided by the response's status: a redirect (3xx but 304, or a
// Location header) or any other status outside 200..299. Carries the status
// code (-1 when the status line holds none), the status line and the response
// body as drained before the failure was raised.
class EIdHTTPProtocolException : public EIdException {
 public:
  EIdHTTPProtocolException(int errorCode, std::string statusLine, std::string bodyText);
  int ErrorCode() const { return errorCode_; }
  const std::string& StatusLine() const { return statusLine_; }
  const std::string& BodyText() const { return bodyText_; }

 private:
  int errorCode_;
  std::string statusLine_;
  std::string bodyText_;
};

// The values of the request head that the caller may see and set.
struct TIdHTTPRequest {
  // Set by the caller before every POST; never reset, so a value left from
  // an earlier call goes out again.
  std::string ContentType = "text/html";
  // Replaced by the body's size at every POST.
  std::int64_t ContentLength = -1;
  std::string Accept = "text/html, */*";
  std::string UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
};

// Serves one caller at a time and has no lock of its own: PostBody,
// Disconnect and the setters belong to the thread that posts; only Abort,
// and raising the flag of the stop token, may come from another thread.
class TIdHTTP {
 public:
  // The fixed configuration. Requests go out as HTTP/1.0; redirects are never
  // followed; a proxy is used only when SetProxy names one; connecting and
  // waiting for data are limited
  // by ConnectionLimits.
  static constexpr std::size_t MaxLineLength = 16384;
  // Every wait for data while a response body is drained before a failure.
  static constexpr int DrainWaitMs = 2000;
  // Socket writes and reads move at most this many bytes at a time.
  static constexpr std::size_t IoPieceSize = 32768;
  // The bytes of all response heads of one call, interim 100 heads included:
  // past this the call fails, so an endless head or an endless run of 100
  // heads can neither fill the memory nor hold the call for ever.
  static constexpr std::size_t ResponseHeadCap = 256 * 1024;
  // The response body kept in memory; the rest is read and dropped, so a huge
  // body ends the call as a short one would, with its first bytes.
  static constexpr std::size_t ResponseBodyCap = 16 * 1024 * 1024;

  TIdHTTP();
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  TIdHTTPRequest Request;

  // Posts the whole body, from position 0 to its end whatever its position
  // on entry, to address ("http[s]://host[:port]/..."), and returns the response
  // body unchanged. Closes a connection left open by the previous call
  // first. Throws EIdHTTPProtocolException when the status decided the
  // failure, EIdStopped when stopped (SetStopToken), EIdException for every
  // other one, among them a connect or idle limit run out. Leaves body at its
  // end.
  std::string PostBody(const std::string& address, TStream& body);

  // With a hook, the cookie headers of every response head go to it and every
  // request carries the Cookie line it yields. Without one (the default) no
  // Cookie line is sent and cookie headers are ignored.
  void SetCookieHook(std::shared_ptr<CookieHook> hook);
  // The time handed to the cookie hook; the system clock by default.
  void SetClock(std::function<std::time_t()> clock);

  // The time limits and keep-alive settings of every later call (the
  // defaults of ConnectionLimits unless set; tests make them short).
  void SetLimits(const ConnectionLimits& limits);
  // The name lookup of every later call; ResolveName unless set. IP literals
  // never reach it.
  void SetResolver(NameResolver resolver);

  // The way of every later call: direct (the default), or through the HTTP
  // proxy of the choice. Through a proxy an http request names the whole
  // address in its request line and carries the proxy's credentials; an https
  // request opens a CONNECT tunnel (with the credentials) and speaks TLS
  // inside it, verifying the portal's name. A refused choice fails every call
  // with its reason before anything is sent.
  void SetProxy(ProxyChoice proxy);

  // Replaces the TCP connection of every later call (tests, fuzz targets);
  // it is asked for the proxy's host and port when a proxy is set.
  void SetChannelOpener(ChannelOpener opener);

  // Closes the connection left open by a keep-alive response, if any.
  void Disconnect();

  // The stop of every later call, until replaced (null: none). While the
  // token is true, PostBody throws EIdStopped at once, and a PostBody under
  // way ends with EIdStopped and sends nothing more. The token may be set
  // from any thread; the setter belongs to the thread that posts.
  void SetStopToken(StopToken token);

  // For the end of the program, from any thread: shuts the connection down
  // so that a PostBody blocked in sending or receiving returns with an
  // EIdException soon, and makes every later PostBody fail at once.
  void Abort();

 private:
  class Connection;

  void SendRequest(const HttpAddress& target, TStream& body);
  // Reads heads while the status is 100, handing each to TakeResponseHead.
  ResponseHead ReadResponseHead(const std::string& host);
  void TakeResponseHead(const ResponseHead& head, const std::string& host);
  // The body text of a success; for a failed status, throws after the drain.
  std::string ReadOutcome(const ResponseHead& head);
  std::string ReadBody(const ResponseHead& head, int waitMs);
  // Keeps the connection idle only after a keep-alive response on a sound one.
  void FinishConnection(const ResponseHead* head);
  // Opens the channel for the target: the opener's, or a plain or TLS one.
  std::unique_ptr<ByteChannel> OpenChannel(const HttpAddress& target);
  int IdleWaitMs() const;
  // The program's end (Abort) or the caller's stop; ThrowIfEnded throws
  // EIdException for the one and EIdStopped for the other.
  bool Ended() const;
  void ThrowIfEnded() const;

  std::unique_ptr<Connection> connection_;
  std::shared_ptr<CookieHook> cookieHook_;
  std::function<std::time_t()> clock_;
  ChannelOpener openChannel_;
  ConnectionLimits limits_;
  NameResolver resolver_;
  ProxyChoice proxy_;
  // Set once a 401 / 407 response offered the Basic scheme.
  bool sendBasicAuthorization_ = false;
  bool sendBasicProxyAuthorization_ = false;

  // Guards the native handle that Abort may shut down from another thread.
  std::mutex abortMutex_;
  int abortHandle_ = -1;
  std::atomic<bool> aborted_{false};
  StopToken stop_;
};

}  // namespace zivazedo
