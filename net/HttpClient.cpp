/*
 * Runs one HTTP POST per PostBody call. PostBody closes any earlier connection, opens a channel
 * (direct, TLS, or through a proxy with a CONNECT tunnel for https) and wraps it in a Connection,
 * which buffers input and turns send and receive failures, Abort and the stop token into
 * exceptions. SendRequest writes the head, carrying the cookie hook's line, and then the body.
 * ReadResponseHead reads heads until one is not 100 and hands each one to TakeResponseHead, which
 * checks it, records Basic offers and passes the cookie headers to the hook. ReadOutcome and
 * ReadBody then read the body by its framing, and FinishConnection decides whether the connection
 * stays open; abortMutex_ guards the handle that Abort may shut down from another thread.
 */
#include "HttpClient.h"

#include "Ascii.h"
#include "HttpParse.h"
#include "HttpRequest.h"
#include "ProxyTunnel.h"
#include "SocketChannel.h"
#include "TlsChannel.h"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace zivazedo {

namespace {

bool IsCookieHeader(const HeaderField& field) {
  return EqualsIgnoringCase(field.name, "set-cookie") ||
         EqualsIgnoringCase(field.name, "set-cookie2");
}

// Makes room for `more` bytes ahead of a read into the body. The room
// doubles as a string's would, but not past the cap: a body held at the cap
// then never needs more than the cap and one piece read.
void MakeRoom(std::string& body, std::size_t more) {
  // Example: capacity 16 MiB with the body at the cap and a 32768-byte piece gives needed = cap +
  // 32768, which exceeds min(2 * capacity, cap). So exactly needed is reserved, CapBody trims back
  // to the cap, and later reads fit without growing again.
  const std::size_t needed = body.size() + more;
  if (needed <= body.capacity()) return;
  // Grown by hand: reserve() on a string may double what is asked for.
  std::string grown;
  grown.reserve(std::max(needed, std::min(2 * body.capacity(), TIdHTTP::ResponseBodyCap)));
  grown.append(body);
  body.swap(grown);
}

// Drops what lies past the cap; reading goes on so the framing still ends
// the body where it ends.
void CapBody(std::string& body) {
  // Runs after each append, so the body may pass the cap by one append before it is cut back.
  if (body.size() > TIdHTTP::ResponseBodyCap) body.resize(TIdHTTP::ResponseBodyCap);
}

}  // namespace

EIdHTTPProtocolException::EIdHTTPProtocolException(int errorCode, std::string statusLine,
                                                   std::string bodyText)
    : EIdException("HTTP response refused: " + statusLine),
      errorCode_(errorCode),
      statusLine_(std::move(statusLine)),
      bodyText_(std::move(bodyText)) {}

// One connection with its input buffer: the bytes received and not yet
// consumed.
class TIdHTTP::Connection {
 public:
  // Keeps a reference to the owner's aborted_ flag, which outlives it because TIdHTTP owns the
  // Connection, and a copy of the stop token.
  Connection(std::unique_ptr<ByteChannel> channel, const std::atomic<bool>& aborted, StopToken stop)
      : channel_(std::move(channel)), aborted_(aborted), stop_(std::move(stop)) {}

  int NativeHandle() const { return channel_->NativeHandle(); }

  void Write(const char* data, std::size_t size) {
    try {
      channel_->Send(data, size);
    } catch (const EIdException& error) {
      // Checked before reporting the send error, so a send broken by Abort's shutdown surfaces as
      // "connection aborted", or as EIdStopped after a stop.
      ThrowIfAborted();
      Fail(error.what());
    }
    ThrowIfAborted();
  }

  // Waits for response bytes (at most waitMs, no limit at 0) and adds up to
  // one piece of them to the input buffer. False when the server closed the
  // connection in order; a reset or a wait that runs out throws.
  bool Fill(int waitMs) {
    if (peerClosed_) return false;
    // Consumed bytes are dropped at once when none are left unread; otherwise only after they
    // reach kCompactFrom (131072 bytes), so the copying erase runs rarely.
    if (start_ == input_.size()) {
      input_.clear();
      start_ = 0;
    } else if (start_ >= kCompactFrom) {
      input_.erase(0, start_);
      start_ = 0;
    }
    const std::size_t old = input_.size();
    input_.resize(old + IoPieceSize);
    std::size_t n = 0;
    try {
      // The received count is clamped to the room just made. On a throw the size is restored, so
      // the buffer never holds unwritten bytes.
      n = std::min(channel_->Receive(&input_[old], IoPieceSize, waitMs), IoPieceSize);
    } catch (const EIdException& error) {
      input_.resize(old);
      ThrowIfAborted();
      Fail(error.what());
    }
    input_.resize(old + n);
    ThrowIfAborted();
    // Zero bytes means an orderly close: later calls return false without calling Receive, and
    // Unusable keeps the connection from being kept.
    if (n == 0) {
      peerClosed_ = true;
      return false;
    }
    return true;
  }

  const char* Data() const { return input_.data() + start_; }
  std::size_t Available() const { return input_.size() - start_; }
  // The caller must not consume more than Available(); nothing here checks it.
  void Consume(std::size_t count) { start_ += count; }
  // Closed by the server, or failed in sending or receiving: never kept.
  bool Unusable() const { return peerClosed_ || failed_; }

  // Closes the channel; unread input is dropped.
  void Close() {
    channel_->Close();
    input_.clear();
    start_ = 0;
  }

 private:
  static constexpr std::size_t kCompactFrom = 4 * IoPieceSize;

  void ThrowIfAborted() {
    // Abort is checked before the stop, so an abort wins and reports EIdException. Both paths set
    // failed_.
    if (aborted_) Fail("connection aborted");
    if (stop_ && *stop_) {
      failed_ = true;
      throw EIdStopped();
    }
  }

  [[noreturn]] void Fail(const std::string& error) {
    failed_ = true;
    throw EIdException(error);
  }

  std::unique_ptr<ByteChannel> channel_;
  const std::atomic<bool>& aborted_;
  const StopToken stop_;
  std::string input_;
  std::size_t start_ = 0;
  bool peerClosed_ = false;
  bool failed_ = false;
};

TIdHTTP::TIdHTTP() : clock_([] { return std::time(nullptr); }) {}

TIdHTTP::~TIdHTTP() { Disconnect(); }

void TIdHTTP::SetCookieHook(std::shared_ptr<CookieHook> hook) { cookieHook_ = std::move(hook); }

void TIdHTTP::SetChannelOpener(ChannelOpener opener) { openChannel_ = std::move(opener); }

void TIdHTTP::SetStopToken(StopToken token) { stop_ = std::move(token); }

void TIdHTTP::SetLimits(const ConnectionLimits& limits) { limits_ = limits; }

void TIdHTTP::SetResolver(NameResolver resolver) { resolver_ = std::move(resolver); }

// The count of idleLimit is handed as-is as the wait of Fill and OpenTunnel.
int TIdHTTP::IdleWaitMs() const { return static_cast<int>(limits_.idleLimit.count()); }

bool TIdHTTP::Ended() const { return aborted_ || (stop_ && *stop_); }

void TIdHTTP::ThrowIfEnded() const {
  if (aborted_) throw EIdException("connection aborted");
  if (stop_ && *stop_) throw EIdStopped();
}

std::unique_ptr<ByteChannel> TIdHTTP::OpenChannel(const HttpAddress& target) {
  // A refused choice fails before any connection is tried.
  if (proxy_.route == ProxyChoice::Route::refused) throw EIdException(proxy_.refusal);
  const bool viaProxy = proxy_.route == ProxyChoice::Route::proxy;
  const std::string& host = viaProxy ? proxy_.server.host : target.host;
  const std::uint16_t port = viaProxy ? proxy_.server.port : target.port;
  // Tunnels only for https through a proxy. EIdStopped passes through unchanged; any other error
  // gets the proxy's address as a prefix.
  const auto tunnel = [&](ByteChannel& channel) {
    if (!viaProxy || !target.tls) return;
    try {
      OpenTunnel(channel, target.host, target.port, ProxyAuthorization(proxy_.server),
                 IdleWaitMs());
    } catch (const EIdStopped&) {
      throw;
    } catch (const EIdException& error) {
      throw EIdException("proxy " + BracketedHost(host) + ":" + std::to_string(port) + ": " +
                         error.what());
    }
  };
  if (openChannel_) {
    std::unique_ptr<ByteChannel> channel = openChannel_(host, port);
    // An opener's channel gets the tunnel but no TLS layer is added around it; a null channel
    // makes PostBody throw.
    if (channel) tunnel(*channel);
    return channel;
  }
  ConnectSettings settings;
  settings.limits = limits_;
  settings.resolve = resolver_;
  // Captures a pointer to aborted_ and a copy of the token, so connecting can poll for the end of
  // the call.
  settings.stopped = [aborted = &aborted_, stop = stop_] { return *aborted || (stop && *stop); };
  try {
    // Direct https: TlsChannel connects by itself. Through a proxy: a plain socket to the proxy,
    // the tunnel, then TLS over it for target.host.
    if (!viaProxy && target.tls) {
      return std::make_unique<TlsChannel>(target.host, target.port, settings);
    }
    auto socket = std::make_unique<SocketChannel>(host, port, settings);
    if (!viaProxy || !target.tls) return socket;
    tunnel(*socket);
    return std::make_unique<TlsChannel>(std::move(socket), target.host);
  } catch (const EIdStopped&) {
    // A stop caused by Abort is reported as an abort, as ThrowIfEnded does.
    if (aborted_) throw EIdException("connection aborted");
    throw;
  }
}

void TIdHTTP::SetProxy(ProxyChoice proxy) { proxy_ = std::move(proxy); }

void TIdHTTP::SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

void TIdHTTP::Disconnect() {
  // The handle is cleared under the lock before closing, so Abort never shuts down a handle that
  // is being closed.
  std::lock_guard<std::mutex> lock(abortMutex_);
  abortHandle_ = -1;
  if (connection_) connection_->Close();
  connection_.reset();
}

void TIdHTTP::Abort() {
  // The flag is set before the lock is taken. An Abort that comes before PostBody publishes its
  // handle is then seen by the Ended check after publishing, and a later Abort finds the handle
  // and shuts it down.
  aborted_ = true;
  std::lock_guard<std::mutex> lock(abortMutex_);
  if (abortHandle_ >= 0) ::shutdown(abortHandle_, SHUT_RDWR);
}

std::string TIdHTTP::PostBody(const std::string& address, TStream& body) {
  ThrowIfEnded();
  HttpAddress target;
  try {
    target = SplitHttpAddress(address);
  } catch (const std::invalid_argument& error) {
    throw EIdException(error.what());
  }
  // Any kept-alive connection is closed, so every call connects anew.
  Disconnect();
  {
    std::unique_ptr<ByteChannel> channel = OpenChannel(target);
    if (!channel) throw EIdException("no channel to " + target.host);
    // The connection is built outside the lock; only publishing it and its handle happens under
    // abortMutex_.
    auto connection = std::make_unique<Connection>(std::move(channel), aborted_, stop_);
    std::lock_guard<std::mutex> lock(abortMutex_);
    connection_ = std::move(connection);
    abortHandle_ = connection_->NativeHandle();
  }
  if (Ended()) {
    Disconnect();
    ThrowIfEnded();
  }
  // Tells FinishConnection on failure whether a head was read. Without one the connection is
  // always closed.
  std::optional<ResponseHead> finalHead;
  try {
    SendRequest(target, body);
    finalHead = ReadResponseHead(target.host);
    std::string text = ReadOutcome(*finalHead);
    FinishConnection(&*finalHead);
    return text;
  } catch (...) {
    FinishConnection(finalHead ? &*finalHead : nullptr);
    throw;
  }
}

void TIdHTTP::SendRequest(const HttpAddress& target, TStream& body) {
  RequestHeadValues values;
  values.target = target.target;
  values.host = target.host;
  values.port = target.port;
  values.tls = target.tls;
  values.contentType = Request.ContentType;
  values.contentLength = body.Size();
  values.accept = Request.Accept;
  values.userAgent = Request.UserAgent;
  values.basicAuthorization = sendBasicAuthorization_;
  values.basicProxyAuthorization = sendBasicProxyAuthorization_;
  // An https request goes inside a tunnel: it is the portal's, and never
  // carries the proxy's credentials.
  if (proxy_.route == ProxyChoice::Route::proxy && !target.tls) {
    values.absoluteForm = true;
    values.proxyAuthorization = ProxyAuthorization(proxy_.server);
  }
  // The hook's line passes through SafeCookieLine before it goes into the head.
  if (cookieHook_) {
    const std::optional<std::string> line =
        cookieHook_->CookieLine(target.host, target.cookiePath, clock_());
    if (line) values.cookie = SafeCookieLine(*line);
  }
  // The caller sees the size actually announced.
  Request.ContentLength = values.contentLength;

  const std::string head = BuildRequestHead(values);
  connection_->Write(head.data(), head.size());

  body.SetPosition(0);
  std::vector<char> piece(IoPieceSize);
  std::int64_t sent = 0;
  // Reads from position 0 until Read returns 0. A stream with Size 100 that yields 80 bytes sends
  // them and then fails with "yielded 80 of 100 bytes".
  while (const std::size_t n = body.Read(piece.data(), piece.size())) {
    connection_->Write(piece.data(), n);
    sent += static_cast<std::int64_t>(n);
  }
  if (sent != values.contentLength) {
    throw EIdException("the body stream yielded " + std::to_string(sent) + " of " +
                       std::to_string(values.contentLength) + " bytes");
  }
}

ResponseHead TIdHTTP::ReadResponseHead(const std::string& host) {
  ResponseHeadParser parser(MaxLineLength, ResponseHeadCap);
  // The parser caps one head; this caps them all, 100 heads included.
  std::size_t headBytes = 0;
  for (;;) {
    const char* begin = connection_->Data();
    const ParseResult result = parser.Parse(begin, begin + connection_->Available());
    // The parser advances begin past what it took, so taken counts the bytes of the head it
    // consumed.
    const auto taken = static_cast<std::size_t>(begin - connection_->Data());
    connection_->Consume(taken);
    headBytes += taken;
    if (result == ParseResult::bad) throw EIdException(parser.error());
    // Counts all heads of the call: 300 interim heads of 1000 bytes each make 300000 > 262144 and
    // fail, though each head alone is small.
    if (headBytes > ResponseHeadCap) throw EIdException("response head too large");
    if (result == ParseResult::good) {
      TakeResponseHead(parser.head(), host);
      // Interim 100 heads also reach TakeResponseHead, so their cookies are stored too.
      if (parser.head().statusCode != 100) return parser.head();
      parser.Reset();
      continue;
    }
    if (!connection_->Fill(IdleWaitMs())) {
      if (!parser.HasStatusLine()) throw EIdException("connection closed before a response");
      // A head cut off after its status line still hands its cookies to the hook before the call
      // fails.
      TakeResponseHead(parser.head(), host);
      throw EIdException("connection closed inside the response head");
    }
  }
}

void TIdHTTP::TakeResponseHead(const ResponseHead& head, const std::string& host) {
  if (const std::optional<std::string> failure = CheckResponseHead(head.fields)) {
    throw EIdException(*failure);
  }
  // The Basic flags are only ever set, never cleared, so every later request of this object
  // carries the credentials.
  if (head.statusCode == 401 && OffersBasic(head.fields, "WWW-Authenticate")) {
    sendBasicAuthorization_ = true;
  }
  if (head.statusCode == 407 && OffersBasic(head.fields, "Proxy-Authenticate")) {
    sendBasicProxyAuthorization_ = true;
  }
  if (!cookieHook_) return;
  std::vector<HeaderField> cookieHeaders;
  std::copy_if(head.fields.begin(), head.fields.end(), std::back_inserter(cookieHeaders),
               IsCookieHeader);
  try {
    // Only Set-cookie and Set-cookie2 fields reach the hook. Any std::exception it throws becomes
    // an EIdException.
    cookieHook_->TakeResponseHead(cookieHeaders, host, clock_());
  } catch (const std::exception& error) {
    throw EIdException(error.what());
  }
}

std::string TIdHTTP::ReadOutcome(const ResponseHead& head) {
  if (DecideOutcome(head.statusCode, head.fields) != Outcome::success) {
    // A failed status drains its body with the short DrainWaitMs and carries it as the exception's
    // text.
    std::string drained = ReadBody(head, DrainWaitMs);
    throw EIdHTTPProtocolException(head.statusCode, head.statusLine, std::move(drained));
  }
  // A 204 returns empty text without reading a body.
  if (head.statusCode == 204) return std::string();
  return ReadBody(head, IdleWaitMs());
}

std::string TIdHTTP::ReadBody(const ResponseHead& head, int waitMs) {
  Connection& in = *connection_;
  const BodyPlan plan = PlanResponseBody(head.fields);
  std::string body;
  switch (plan.framing) {
    case BodyFraming::none:
      break;
    case BodyFraming::contentLength:
      // A server that closes in order before the announced length has
      // arrived ends the body early; what did arrive is kept.
      body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(plan.length, 1 << 20)));
      for (std::uint64_t received = 0;;) {
        // Takes only up to the announced length; bytes past it stay in the input buffer.
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>(plan.length - received, in.Available()));
        MakeRoom(body, take);
        body.append(in.Data(), take);
        in.Consume(take);
        received += take;
        CapBody(body);
        if (received == plan.length || !in.Fill(waitMs)) break;
      }
      break;
    case BodyFraming::chunked: {
      ChunkedDecoder decoder(MaxLineLength);
      for (;;) {
        const char* begin = in.Data();
        MakeRoom(body, in.Available());  // the decoded bytes are fewer than those read
        const ParseResult result = decoder.Parse(begin, begin + in.Available(), body);
        in.Consume(static_cast<std::size_t>(begin - in.Data()));
        CapBody(body);
        if (result == ParseResult::good) break;
        if (result == ParseResult::bad) throw EIdException(decoder.error());
        // Unlike a Content-Length body, a chunked body cut off by the server's close fails the
        // call.
        if (!in.Fill(waitMs)) throw EIdException("connection closed inside a chunked body");
      }
      break;
    }
    case BodyFraming::untilClose:
      // The input is taken whole until the server closes the connection in order.
      do {
        MakeRoom(body, in.Available());
        body.append(in.Data(), in.Available());
        in.Consume(in.Available());
        CapBody(body);
      } while (in.Fill(waitMs));
      break;
  }
  return body;
}

void TIdHTTP::FinishConnection(const ResponseHead* head) {
  if (!connection_) return;
  // The connection stays open only when a head was read, the connection never failed or closed,
  // and the head asks for keep-alive.
  const bool keep = head && !connection_->Unusable() && AsksKeepAlive(head->fields);
  if (!keep) Disconnect();
}

}  // namespace zivazedo
