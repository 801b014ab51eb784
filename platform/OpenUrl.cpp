/*
 * Sends an address to a replaceable handler, or to the desktop's default opener when none is set;
 * SetOpenUrlHandler swaps the handler and returns the old one.
 */
#include "OpenUrl.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
// Empty means the desktop's own handler.
std::function<void(const QString&)>& handler() {
  static std::function<void(const QString&)> h;
  return h;
}
}  // namespace

void OpenUrl(const QString& url) {
  // An empty std::function, the start state or one set from nullptr, tests false here.
  if (handler()) {
    handler()(url);
    return;
  }
  QDesktopServices::openUrl(QUrl(url));
}

std::function<void(const QString&)> SetOpenUrlHandler(std::function<void(const QString&)> h) {
  std::function<void(const QString&)> previous = std::move(handler());
  handler() = std::move(h);
  return previous;
}
