// zivazedo-post: posts files to an address the way the upload does, for
// benchmarks and for checking a portal by hand.
#pragma once

#include "ProxyChoice.h"

#include <ostream>
#include <string>
#include <vector>

namespace zivazedo {

// Runs "[--resolve NAME:PORT:ADDRESS[,ADDRESS...]]... URL FIELD FILE
// [FIELD FILE ...]" (the arguments after the program name). A --resolve entry
// answers the lookup of NAME with its addresses, in that order, when the URL
// names that port (IPv6 addresses with or without brackets, as curl takes
// them); other names are looked up as usual. For each pair, it builds the upload body (field
// "_session" = "fnnkr", then FILE as FIELD) and posts it to URL, one POST per pair in order with
// one client and its cookie store, stopping at the first failure. Writes
// each response body to out. Returns 0 when every POST succeeded, otherwise 1
// with the error on err. The proxy comes from the environment as the
// program takes it (http_proxy, https_proxy, all_proxy, no_proxy).
int RunPost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const EnvironmentLookup& environment = ProcessEnvironment());

}  // namespace zivazedo
