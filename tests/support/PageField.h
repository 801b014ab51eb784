// Loads a page in a fresh document view and reads one field of its first
// form, for tests that only ask what a page said.
#pragma once

#include <QTimer>
#include <string>

#include "DocumentView.h"

namespace zivazedo::test {

// The field once the page is complete, "<failed>" when the page has no such
// field (a failed load has none), or "<no complete page>" when the page was
// not complete within 15 s.
inline std::string FieldOfPage(const QString& url, const QString& field) {
  DocumentView view;
  view.Navigate(url);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &view, [&view] { view.Stop(); });
  watchdog.start(15000);
  if (!view.WaitUntilComplete() || !watchdog.isActive()) return "<no complete page>";
  try {
    return view.ReadField(field).toStdString();
  } catch (const DocumentError&) {
    return "<failed>";
  }
}

}  // namespace zivazedo::test
