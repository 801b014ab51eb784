// The portal's addresses and the session selector. Every address starts with
// the portal base, scheme "://" host; the values put into them are byte
// strings (UTF-8 on this system).
#pragma once

#include <string>

namespace zivazedo {

// The compile-time scheme (PORTAL_SCHEME: http, or https), "://" and the
// portal host (PORTAL_HOST), no trailing slash.
const std::string& PortalBase();
// The portal host as shown to the user: a portal base without its scheme.
std::string PortalHostName(const std::string& portalBase);
// "http://" + the compile-time host of the maker's web site (MAKER_HOST).
const std::string& MakerAddress();
// The maker's host name: MakerAddress() without its scheme.
std::string MakerHostName();

// "-session=zivazedo:" + sessionId: the whole query of the account and
// upload addresses.
std::string SessionSelector(const std::string& sessionId);

std::string HomeAddress(const std::string& base);
std::string SignUpAddress(const std::string& base);
// The user name and password are percent-encoded, so that "&", "=", "#", "+",
// "%", blanks and non-ASCII letters reach the portal as typed.
std::string LoginAddress(const std::string& base, const std::string& userName,
                         const std::string& password);
std::string AccountAddress(const std::string& base, const std::string& sessionId);
std::string UploadAddress(const std::string& base, const std::string& sessionId);
std::string VersionAddress(const std::string& base);
std::string DownloadAddress(const std::string& base);

// Percent-encodes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~),
// for use as a query value.
std::string PercentEncodeQueryValue(const std::string& bytes);

}  // namespace zivazedo
