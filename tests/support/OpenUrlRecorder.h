// Lets the tests see the addresses handed to the desktop.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "OpenUrl.h"

// Records every address given to OpenUrl while it lives.
class OpenUrlRecorder {
 public:
  OpenUrlRecorder()
      : previous_(SetOpenUrlHandler([this](const QString& url) { urls.append(url); })) {}
  ~OpenUrlRecorder() { SetOpenUrlHandler(previous_); }
  OpenUrlRecorder(const OpenUrlRecorder&) = delete;
  OpenUrlRecorder& operator=(const OpenUrlRecorder&) = delete;

  QStringList urls;

 private:
  std::function<void(const QString&)> previous_;
};
