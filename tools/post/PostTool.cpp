/*
 * Posts files as multipart uploads from a command line: leading --resolve entries pin host names
 * to addresses, then come a URL and one or more field/file pairs. RunPost sets up one client with
 * a cookie manager, a proxy chosen from the environment and, when any entry matches the URL's
 * port, a resolver that prefers the pinned addresses. It then posts each file in turn, writes each
 * response to out, and returns 1 at the first failure.
 */
#include "PostTool.h"

#include "CookieStore.h"
#include "HttpClient.h"
#include "HttpRequest.h"
#include "MultiPartFormData.h"

#include <exception>
#include <map>
#include <memory>
#include <stdexcept>

namespace zivazedo {

namespace {

const char kUsage[] =
    "usage: zivazedo-post [--resolve NAME:PORT:ADDRESS[,ADDRESS...]]... URL FIELD FILE "
    "[FIELD FILE ...]\n";

using FixedNames = std::map<std::string, std::vector<asio::ip::address>>;

// Takes "NAME:PORT:ADDRESS[,ADDRESS...]" into names when PORT is the
// URL's port. Throws std::invalid_argument for anything else.
void AddFixedName(const std::string& entry, std::uint16_t urlPort, FixedNames& names) {
  const std::size_t first = entry.find(':');
  const std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
  if (second == std::string::npos || first == 0) {
    throw std::invalid_argument("--resolve wants NAME:PORT:ADDRESSES, not \"" + entry + "\"");
  }
  const std::string name = entry.substr(0, first);
  const std::string port = entry.substr(first + 1, second - first - 1);
  std::vector<asio::ip::address> addresses;
  // begin <= size makes a trailing comma or an empty list yield one empty address text, which
  // make_address rejects.
  for (std::size_t begin = second + 1; begin <= entry.size();) {
    std::size_t end = entry.find(',', begin);
    if (end == std::string::npos) end = entry.size();
    std::string text = entry.substr(begin, end - begin);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
      text = text.substr(1, text.size() - 2);
    }
    std::error_code error;
    addresses.push_back(asio::ip::make_address(text, error));
    if (error) throw std::invalid_argument("--resolve: not an address: \"" + text + "\"");
    begin = end + 1;
  }
  // Ports are compared as text after every address is checked, so entries for other ports are
  // validated but ignored, "0443" never matches 443, and a repeated name keeps its last entry.
  if (port == std::to_string(urlPort)) names[name] = addresses;
}

}  // namespace

int RunPost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const EnvironmentLookup& environment) {
  std::size_t at = 0;
  std::vector<std::string> fixed;
  // Only leading --resolve pairs are taken; the URL and the field/file pairs come after them.
  while (at + 1 < args.size() && args[at] == "--resolve") {
    fixed.push_back(args[at + 1]);
    at += 2;
  }
  // What remains must be odd and at least 3: {URL, u1, a.pdf} passes, while {URL, u1} and {URL,
  // u1, a.pdf, u2} do not.
  if (args.size() - at < 3 || (args.size() - at) % 2 == 0) {
    err << kUsage;
    return 1;
  }
  const std::string& url = args[at];
  TIdHTTP http;
  http.SetCookieHook(std::make_shared<TIdCookieManager>());
  try {
    const HttpAddress target = SplitHttpAddress(url);
    http.SetProxy(ChooseProxy(environment, target.tls, target.host));
  } catch (const std::invalid_argument&) {
    // The POST itself reports what is wrong with the address.
  }
  if (!fixed.empty()) {
    auto names = std::make_shared<FixedNames>();
    try {
      const std::uint16_t port = SplitHttpAddress(url).port;
      for (const std::string& entry : fixed) AddFixedName(entry, port, *names);
    } catch (const std::invalid_argument& error) {
      err << "zivazedo-post: " << error.what() << "\n" << kUsage;
      return 1;
    }
    // The shared pointer keeps the table alive as long as the client holds the resolver; names not
    // in it fall back to ResolveName.
    http.SetResolver([names](const std::string& host) {
      const auto found = names->find(host);
      return found != names->end() ? found->second : ResolveName(host);
    });
  }
  // Files go out in command-line order through the same client; the first failure ends the run and
  // later files are not sent.
  for (std::size_t i = at + 1; i < args.size(); i += 2) {
    const std::string& field = args[i];
    const std::string& path = args[i + 1];
    try {
      // One body at a time: it is freed before the next file is read.
      const std::unique_ptr<TMultiPartFormDataStream> body = BuildUploadBody(field, path);
      http.Request.ContentType = body->ContentTypeValue();
      out << http.PostBody(url, *body);
      out.flush();
    } catch (const EIdHTTPProtocolException& error) {
      err << "zivazedo-post: " << field << " " << path << ": refused with \"" << error.StatusLine()
          << "\"\n";
      return 1;
    } catch (const std::exception& error) {
      err << "zivazedo-post: " << field << " " << path << ": " << error.what() << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace zivazedo
