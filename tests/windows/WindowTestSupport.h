// Helpers for the window tests: a local version page, a recorder for the
// addresses handed to the desktop, and a watcher that answers modal boxes.
#pragma once

#include <httplib.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OpenUrl.h"

// Serves /toolbar/version.html on an ephemeral loopback port, with a body the
// test can change between checks.
class VersionPageServer {
 public:
  VersionPageServer() {
    server_.Get("/toolbar/version.html", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      res.set_content(page_, "text/html; charset=utf-8");
    });
    // Bound and listening from here on: early connections wait in the backlog.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no loopback port for the version page");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~VersionPageServer() {
    server_.stop();
    thread_.join();
  }
  VersionPageServer(const VersionPageServer&) = delete;
  VersionPageServer& operator=(const VersionPageServer&) = delete;

  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

  void setPage(const std::string& html) {
    std::lock_guard<std::mutex> lock(mutex_);
    page_ = html;
  }
  // A page whose first form carries the version in an input field.
  void setVersion(const std::string& version) {
    setPage("<html><body><form action=\"x\"><input name=\"version\" value=\"" + version +
            "\"></form></body></html>");
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::string page_;
};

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

// Presses OK on every modal message box that shows up while it lives, and
// records what each box said.
class ModalBoxAnswerer {
 public:
  struct Box {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    int buttons;
  };

  ModalBoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { answer(); });
    timer_.start(10);
  }

  std::vector<Box> boxes;

 private:
  void answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    boxes.push_back(
        {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  }

  QTimer timer_;
};
