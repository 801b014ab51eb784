/*
 * Resolves a host name on a detached thread, races TCP connections to its addresses and hands back
 * the first socket that connects. ConnectTcp fixes one deadline and lets Resolve use it for the
 * lookup. InterleaveFamilies orders the addresses, and a Race gets them; the Race's handlers start
 * attempts, record failures and pick a winner while RunUntil drives the io_context on the calling
 * thread. Every pending handler shares the Race. CloseLosers must run before the winning socket is
 * moved out, so the other attempts end and their handlers finish. The stop check and the deadline
 * are looked at between slices of at most kWaitSlice.
 */
#include "Connect.h"

#include "Ascii.h"
#include "HttpRequest.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zivazedo {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// Whole seconds read as seconds and any other span as milliseconds: 30000 ms gives "30 s", 1500 ms
// gives "1500 ms".
std::string Seconds(std::chrono::milliseconds span) {
  const auto ms = span.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// An empty StopCheck never asks to stop.
bool Raised(const StopCheck& stopped) { return stopped && stopped(); }

// The name service may block for long; it answers on a thread of its own so
// that the caller can stop waiting. A lookup left behind ends on its own.
struct Lookup {
  // Guards every field below; the lookup thread writes them once, under it, and sets done last.
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::vector<asio::ip::address> addresses;
  std::string error;
};

// An IP literal comes back as it is, with no thread and no name service. The deadline is the one
// the connect attempts share, so a slow lookup leaves less time for connecting.
std::vector<asio::ip::address> Resolve(const std::string& host, const ConnectSettings& settings,
                                       Clock::time_point deadline) {
  std::error_code literalError;
  const asio::ip::address literal = asio::ip::make_address(host, literalError);
  if (!literalError) return {literal};

  // Both the thread and this call hold the Lookup, so a caller that gives up on a stop or the
  // deadline leaves it alive for the thread's late answer.
  auto lookup = std::make_shared<Lookup>();
  NameResolver resolve = settings.resolve ? settings.resolve : NameResolver(ResolveName);
  std::thread([lookup, resolve = std::move(resolve), host] {
    std::vector<asio::ip::address> addresses;
    std::string error;
    try {
      addresses = resolve(host);
      // A resolver that returns no address without throwing still fails the call.
      if (addresses.empty()) error = "cannot resolve host \"" + host + "\": no address";
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->addresses = std::move(addresses);
    lookup->error = std::move(error);
    lookup->done = true;
    lookup->answered.notify_all();
  }).detach();

  std::unique_lock<std::mutex> lock(lookup->mutex);
  // done is checked again after every wake, spurious ones included. Each wait lasts at most
  // kWaitSlice, so a stop is seen within about 50 ms even while the name service is silent.
  while (!lookup->done) {
    if (Raised(settings.stopped)) throw EIdStopped();
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      throw EIdException("cannot resolve host \"" + host + "\" within " +
                         Seconds(settings.limits.connectLimit));
    }
    lookup->answered.wait_for(lock, std::min<Clock::duration>(kWaitSlice, deadline - now));
  }
  // Read under the lock after done, so every write the thread made is seen.
  if (!lookup->error.empty()) throw EIdException(lookup->error);
  return lookup->addresses;
}

// Does nothing once error holds an earlier failure, so a chain of calls stops at the first option
// that cannot be set and reports that one. errno is read right after setsockopt fails.
void SetIntOption(tcp::socket& socket, int level, int name, int value, std::error_code& error) {
  if (error) return;
  if (::setsockopt(socket.native_handle(), level, name, &value, sizeof value) != 0) {
    error = std::error_code(errno, std::system_category());
  }
}

// The options every upload socket carries, set before it connects.
void SetUploadOptions(tcp::socket& socket, const ConnectionLimits& limits, std::error_code& error) {
  if (!error) socket.set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), error);
  if (!error) socket.set_option(asio::socket_base::keep_alive(true), error);
  // Keep-alive times go in whole seconds, while TCP_USER_TIMEOUT takes milliseconds, so 105'000
  // stays 105 s.
  SetIntOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(limits.keepAliveIdle.count()),
               error);
  SetIntOption(socket, IPPROTO_TCP, TCP_KEEPINTVL,
               static_cast<int>(limits.keepAliveInterval.count()), error);
  SetIntOption(socket, IPPROTO_TCP, TCP_KEEPCNT, limits.keepAliveProbes, error);
  SetIntOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(limits.userTimeout.count()),
               error);
}

// The attempts on the addresses of one name. Shared with the handlers, so a
// handler that runs after the race was decided finds it still there.
struct Race : std::enable_shared_from_this<Race> {
  Race(asio::io_context& io, std::vector<asio::ip::address> order, std::uint16_t port,
       const ConnectionLimits& limits)
      : addresses(std::move(order)), port(port), limits(limits), delay(io), io(io) {}

  // An attempt ended by CloseLosers counts neither as a winner nor as failed.
  bool Decided() const { return winner >= 0 || failed == addresses.size(); }

  // Starts the next attempt, if any is left, and sets the delay after which
  // the one after it starts.
  void StartNext() {
    // An address whose socket cannot be opened or configured counts as failed, and the loop goes
    // on to the next at once. The first attempt that reaches async_connect ends the call.
    while (started < addresses.size()) {
      const std::size_t index = started++;
      // Held through unique_ptr so a socket keeps its place in memory while the vector grows under
      // pending operations. It is pushed even when opening fails, so sockets[i] is always the
      // attempt on addresses[i].
      sockets.push_back(std::make_unique<tcp::socket>(io));
      tcp::socket& socket = *sockets.back();
      const tcp::endpoint endpoint(addresses[index], port);
      std::error_code error;
      socket.open(endpoint.protocol(), error);
      SetUploadOptions(socket, limits, error);
      if (error) {
        Failed(error);
        continue;  // this address cannot even be tried: on to the next at once
      }
      auto self = shared_from_this();
      socket.async_connect(endpoint, [self, index](const std::error_code& result) {
        self->Connected(index, result);
      });
      // Re-arming the timer cancels any wait still pending on it, and that handler then gets
      // operation_aborted. The !result check keeps such a stale handler from starting a second
      // attempt.
      if (started < addresses.size()) {
        delay.expires_after(limits.attemptDelay);
        delay.async_wait([self](const std::error_code& result) {
          if (!result && self->winner < 0) self->StartNext();
        });
      }
      return;
    }
  }

  void Connected(std::size_t index, const std::error_code& result) {
    // Only the first success counts; any result after it is ignored.
    if (winner >= 0) return;
    if (!result) {
      winner = static_cast<int>(index);
      return;
    }
    // operation_aborted comes from CloseLosers closing a socket; it is no network failure and is
    // not counted.
    if (result == asio::error::operation_aborted) return;
    Failed(result);
    StartNext();  // an attempt that failed frees the next one at once
  }

  void Failed(const std::error_code& error) {
    ++failed;
    lastError = error;
  }

  // Closes every attempt but the winner's and lets their handlers run.
  void CloseLosers() {
    delay.cancel();
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      std::error_code ignored;
      if (static_cast<int>(i) != winner) sockets[i]->close(ignored);
    }
    // restart lets io work again after it ran out of work. poll then runs the aborted handlers
    // without blocking, so none of them is left pending on io.
    io.restart();
    io.poll();
  }

  const std::vector<asio::ip::address> addresses;
  const std::uint16_t port;
  const ConnectionLimits limits;
  asio::steady_timer delay;
  asio::io_context& io;
  std::vector<std::unique_ptr<tcp::socket>> sockets;
  std::size_t started = 0;
  std::size_t failed = 0;
  // Index into addresses and sockets of the socket that connected, -1 until one has.
  int winner = -1;
  // The error reported when every address failed: the one recorded last.
  std::error_code lastError;
};

}  // namespace

std::vector<asio::ip::address> ResolveName(const std::string& host) {
  if (EqualsIgnoringCase(host, "localhost")) {
    return {asio::ip::address_v4::loopback(), asio::ip::address_v6::loopback()};
  }
  asio::io_context io;
  tcp::resolver resolver(io);
  std::error_code error;
  const auto results = resolver.resolve(host, "", error);
  if (error || results.empty()) {
    throw EIdException("cannot resolve host \"" + host + "\": " + error.message());
  }
  // The resolver may list an address more than once; each one is kept once, at its first place.
  std::vector<asio::ip::address> addresses;
  for (const auto& entry : results) {
    const asio::ip::address address = entry.endpoint().address();
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  return addresses;
}

// Addresses are split by whether their family matches the first one, then taken in turn: [6a, 6b,
// 6c, 4a] gives 6a, 4a, 6b, 6c.
std::vector<asio::ip::address> InterleaveFamilies(const std::vector<asio::ip::address>& addresses) {
  if (addresses.empty()) return {};
  const bool firstIsV6 = addresses.front().is_v6();
  std::vector<asio::ip::address> first;
  std::vector<asio::ip::address> second;
  for (const auto& address : addresses)
    (address.is_v6() == firstIsV6 ? first : second).push_back(address);
  std::vector<asio::ip::address> order;
  for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    if (i < first.size()) order.push_back(first[i]);
    if (i < second.size()) order.push_back(second[i]);
  }
  return order;
}

tcp::socket ConnectTcp(asio::io_context& io, const std::string& host, std::uint16_t port,
                       const ConnectSettings& settings) {
  if (Raised(settings.stopped)) throw EIdStopped();
  // One deadline covers the lookup and every connect attempt.
  const Clock::time_point deadline = Clock::now() + settings.limits.connectLimit;
  auto race = std::make_shared<Race>(io, InterleaveFamilies(Resolve(host, settings, deadline)),
                                     port, settings.limits);
  race->StartNext();
  const WaitEnd end = RunUntil(
      io, [&race] { return race->Decided(); }, deadline, settings.stopped);
  // Runs before any return or throw, so the losing sockets are closed and their handlers done
  // while race still holds them.
  race->CloseLosers();
  if (race->winner >= 0) return std::move(*race->sockets[race->winner]);
  if (end == WaitEnd::stopped) throw EIdStopped();
  const std::string where = "cannot connect to " + BracketedHost(host) + ":" + std::to_string(port);
  // An expired wait names the limit. When every address failed, the message gives the last error
  // recorded.
  if (end == WaitEnd::expired) {
    throw EIdException(where + " within " + Seconds(settings.limits.connectLimit));
  }
  throw EIdException(where + ": " + race->lastError.message());
}

// done is checked before the stop and the deadline, so a result that arrived in the last slice is
// not lost to them. Each slice is bounded, so a stop is seen within kWaitSlice.
WaitEnd RunUntil(asio::io_context& io, const std::function<bool()>& done,
                 Clock::time_point deadline, const StopCheck& stopped) {
  for (;;) {
    if (done()) return WaitEnd::done;
    if (Raised(stopped)) return WaitEnd::stopped;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return WaitEnd::expired;
    io.restart();
    io.run_one_for(std::min<Clock::duration>(kWaitSlice, deadline - now));
  }
}

}  // namespace zivazedo
