/*
 * Converts between the windows' QStrings and the byte strings of the zivazedo address functions:
 * each link encodes its QString arguments as UTF-8, calls the matching zivazedo function and
 * decodes the result back.
 */
#include "PortalLinks.h"

#include <string>

#include "PortalAddresses.h"

namespace links {

namespace {
std::string bytes(const QString& text) { return text.toUtf8().toStdString(); }
// QString::fromStdString reads the bytes as UTF-8, matching bytes() in the other direction.
QString text(const std::string& bytes) { return QString::fromStdString(bytes); }
}  // namespace

QString defaultPortalBase() { return text(zivazedo::PortalBase()); }

QString portalHostName(const QString& base) { return text(zivazedo::PortalHostName(bytes(base))); }

QString home(const QString& base) { return text(zivazedo::HomeAddress(bytes(base))); }

QString signUp(const QString& base) { return text(zivazedo::SignUpAddress(bytes(base))); }

// All three arguments go through bytes(), so a non-ASCII password reaches LoginAddress as UTF-8.
QString login(const QString& base, const QString& userName, const QString& password) {
  return text(zivazedo::LoginAddress(bytes(base), bytes(userName), bytes(password)));
}

QString account(const QString& base, const QString& sessionId) {
  return text(zivazedo::AccountAddress(bytes(base), bytes(sessionId)));
}

QString version(const QString& base) { return text(zivazedo::VersionAddress(bytes(base))); }

QString download(const QString& base) { return text(zivazedo::DownloadAddress(bytes(base))); }

QString maker() { return text(zivazedo::MakerAddress()); }

QString makerHostName() { return text(zivazedo::MakerHostName()); }

}  // namespace links
