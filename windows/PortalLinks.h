// The portal's and the maker's addresses as the windows use them: QStrings
// made from a portal base QString, through the byte-string addresses of
// PortalAddresses.h (UTF-8 both ways).
#pragma once

#include <QString>

namespace links {

// The portal base the program is built for: scheme "://" host.
QString defaultPortalBase();
// The portal host as shown to the user: the base without its scheme.
QString portalHostName(const QString& base);

QString home(const QString& base);
QString signUp(const QString& base);
// The user name and password go into the query percent-encoded.
QString login(const QString& base, const QString& userName, const QString& password);
QString account(const QString& base, const QString& sessionId);
QString version(const QString& base);
QString download(const QString& base);

// The maker's web site, and its host name as shown in the Info window.
QString maker();
QString makerHostName();

}  // namespace links
