// Which way a request to the portal goes: straight to it, or through an
// HTTP proxy named in the environment. Pure: the environment comes in as a
// lookup function, so the choice can be made (and tested) from any table.
//
// The variables follow curl's conventions:
//   http_proxy (lower case only)      for http addresses
//   https_proxy, then HTTPS_PROXY     for https addresses
//   all_proxy, then ALL_PROXY         when the variable above is not set
//   no_proxy, then NO_PROXY           hosts that never go through a proxy
// The first variable that is set decides; one set to "" means no proxy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zivazedo {

// The value of one environment variable, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// This process's own environment.
EnvironmentLookup ProcessEnvironment();

// An HTTP proxy: "[http://][user[:password]@]host[:port][/]".
struct ProxyServer {
  std::string host;           // an IPv6 literal without its brackets
  std::uint16_t port = 1080;  // when the address names none, as curl takes it
  bool hasCredentials = false;
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded
};

struct ProxyChoice {
  enum class Route {
    direct,   // connect to the portal itself
    proxy,    // through server
    refused,  // a proxy is asked for that this client cannot use: fail, never go direct
  };
  Route route = Route::direct;
  ProxyServer server;
  // For a refused proxy: what is wrong with it, without its credentials.
  std::string refusal;

  bool operator==(const ProxyChoice& other) const;
};

// Takes a proxy address apart. Only "http://" and addresses without a scheme
// are taken; throws std::invalid_argument (with a message that holds no
// credentials) for another scheme, an empty host or a port that is not a
// number from 1 to 65535.
ProxyServer ParseProxyAddress(const std::string& address);

// The decision for a request to host (a name, or an IP literal with or
// without brackets) over http or, with tls, https. A loopback host
// (localhost, *.localhost, 127.0.0.0/8, ::1) always goes direct: a proxy
// cannot reach this machine's own loopback, and the web engine takes that
// way too.
ProxyChoice ChooseProxy(const EnvironmentLookup& environment, bool tls, const std::string& host);

// True when host is one that the no_proxy list covers. The list is split at
// commas; blanks around an item are dropped and letter case is ignored. An
// item is "*" (every host), a host name (that host and every name below it;
// a leading dot changes nothing), an IP literal (IPv6 with or without
// brackets) or an address range "address/bits".
bool NoProxyCovers(const std::string& noProxy, const std::string& host);

// True for localhost, names below .localhost and loopback addresses.
bool IsLoopbackHost(const std::string& host);

}  // namespace zivazedo
