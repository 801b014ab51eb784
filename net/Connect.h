// Connecting the upload client's TCP socket to a host and port: the name
// resolved without fixing the family, every address tried with IPv6 and IPv4
// interleaved and the next attempt started while earlier ones still run
// (Happy Eyeballs), under time limits and a stop. Also the timed wait that
// the byte channels run their asynchronous operations under.
#pragma once

#include "ByteChannel.h"

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zivazedo {

// How long the upload client waits, and how it finds a dead link.
struct ConnectionLimits {
  // The next address is tried this long after the previous attempt started,
  // while that one still runs: a silent first address then costs a quarter of
  // a second, not the kernel's connect timeout of two minutes (RFC 8305's
  // recommended value).
  std::chrono::milliseconds attemptDelay{250};
  // Resolving a name and connecting to any of its addresses, all attempts
  // together: a name none of whose addresses answers fails in this time.
  std::chrono::milliseconds connectLimit{30'000};
  // This long without one byte moving, neither out nor back, ends the call: a
  // portal that accepted and never answers, a server that stopped reading.
  std::chrono::milliseconds idleLimit{5 * 60'000};
  // A connection that carries nothing is probed after keepAliveIdle, then
  // every keepAliveInterval; keepAliveProbes unanswered probes end it
  // (45 s + 4 x 15 s = 105 s), so a peer that vanished while we wait for its
  // answer is found within two minutes.
  std::chrono::seconds keepAliveIdle{45};
  std::chrono::seconds keepAliveInterval{15};
  int keepAliveProbes = 4;
  // Sent bytes unacknowledged this long end the connection: a peer that
  // vanished while we send is found within two minutes as well.
  std::chrono::milliseconds userTimeout{105'000};
};

// The addresses of a host name, in the order the name service gives them.
// Throws EIdException when there is none.
using NameResolver = std::function<std::vector<asio::ip::address>(const std::string& host)>;

// True when the caller wants the call to end (its stop, the program's end).
using StopCheck = std::function<bool()>;

struct ConnectSettings {
  ConnectionLimits limits;
  NameResolver resolve;  // empty: ResolveName
  StopCheck stopped;     // empty: never
};

// The system's name lookup (getaddrinfo, both families). "localhost" in any
// letter case is 127.0.0.1 and ::1 without asking. Throws EIdException.
std::vector<asio::ip::address> ResolveName(const std::string& host);

// The order to try addresses in: the families alternate, starting with the
// family of the first address; each family keeps its own order.
std::vector<asio::ip::address> InterleaveFamilies(const std::vector<asio::ip::address>& addresses);

// Connects a TCP socket on io to host (a name, or an IP literal without
// brackets, which stands for itself) and port: every address is tried, the
// next settings.limits.attemptDelay after the previous one started or at once
// when an earlier one failed; the first to connect wins and the others are
// closed. The socket has the send buffer kSendBufferBytes, TCP keep-alive and
// TCP_USER_TIMEOUT from the limits. Runs io on the calling thread until it is
// done. Throws EIdStopped when settings.stopped turns true (within about
// 50 ms), EIdException when the name cannot be resolved, no address connects
// or connectLimit runs out.
asio::ip::tcp::socket ConnectTcp(asio::io_context& io, const std::string& host, std::uint16_t port,
                                 const ConnectSettings& settings);

// How a timed wait ended.
enum class WaitEnd { done, stopped, expired };

// Runs io on the calling thread in slices of at most kWaitSlice until done()
// is true, stopped() is true or the deadline has passed.
constexpr std::chrono::milliseconds kWaitSlice{50};
WaitEnd RunUntil(asio::io_context& io, const std::function<bool()>& done,
                 std::chrono::steady_clock::time_point deadline, const StopCheck& stopped);

}  // namespace zivazedo
