/*
 * Builds the portal's and the maker's addresses from compile-time host macros and fixed paths.
 * Text the user types goes through PercentEncodeQueryValue, while the session id is appended as it
 * stands. The two bases are static locals: each is built on its first call and shared by every
 * later one.
 */
#include "PortalAddresses.h"

#include "Ascii.h"

namespace zivazedo {

namespace {
// The address without its scheme and "://".
std::string WithoutScheme(const std::string& address) {
  const std::size_t end = address.find("://");
  return end == std::string::npos ? address : address.substr(end + 3);
}
}  // namespace

const std::string& PortalBase() {
  static const std::string base =
      std::string(ZIVAZEDO_PORTAL_SCHEME) + "://" + ZIVAZEDO_PORTAL_HOST;
  return base;
}

std::string PortalHostName(const std::string& portalBase) { return WithoutScheme(portalBase); }

const std::string& MakerAddress() {
  static const std::string address = std::string("http://") + ZIVAZEDO_MAKER_HOST;
  return address;
}

std::string MakerHostName() { return WithoutScheme(MakerAddress()); }

std::string SessionSelector(const std::string& sessionId) {
  return "-session=zivazedo:" + sessionId;
}

std::string HomeAddress(const std::string& base) { return base; }

std::string SignUpAddress(const std::string& base) { return base + "/bewerber/anmeldung"; }

std::string LoginAddress(const std::string& base, const std::string& userName,
                         const std::string& password) {
  return base + "/upload/login_send.lasso?nickname=" + PercentEncodeQueryValue(userName) +
         "&pw=" + PercentEncodeQueryValue(password) + "&a=1";
}

std::string AccountAddress(const std::string& base, const std::string& sessionId) {
  return base + "/bewerber/upload_konto.lasso?" + SessionSelector(sessionId);
}

std::string UploadAddress(const std::string& base, const std::string& sessionId) {
  return base + "/upload/upload_send.lasso?" + SessionSelector(sessionId);
}

std::string VersionAddress(const std::string& base) { return base + "/toolbar/version.html"; }

std::string DownloadAddress(const std::string& base) {
  return base + "/toolbar/zivazedo-filemanager.zip";
}

std::string PercentEncodeQueryValue(const std::string& bytes) {
  std::string out;
  // Each byte grows to at most three, so one reservation covers the worst case.
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    // Testing the lower-case form lets one range check accept both A-Z and a-z.
    const char lower = LowerCase(static_cast<char>(c));
    const bool unreserved = (lower >= 'a' && lower <= 'z') || IsDigit(static_cast<char>(c)) ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      // Every other byte, such as "&", "=" or a UTF-8 byte, becomes a percent escape, so it cannot
      // split the query.
      AppendPercentEncoded(out, c);
    }
  }
  return out;
}

}  // namespace zivazedo
