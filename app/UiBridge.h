// Lets a worker thread have changes of a window carried out on the UI thread,
// in the order it asks for them, and wait for a reply (a closed message box).
// Once the window is gone, requests are dropped and waits end at once, so a
// worker never touches a destroyed window and never waits forever for it.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

class UiBridge : public std::enable_shared_from_this<UiBridge> {
 public:
  // Always held by a shared_ptr: queued replies keep only a weak reference.
  static std::shared_ptr<UiBridge> create(QObject* context);

  // Queues fn to run on the context's thread; dropped once the bridge is closed.
  void post(std::function<void()> fn);
  // Queues fn, hands it a callback that fn (or what it starts) calls when done,
  // and blocks until then, or until the bridge is closed.
  void postAndWait(std::function<void(std::function<void()> done)> fn);
  // Called by the window before it goes: drops later requests, releases waiters.
  void close();

 private:
  explicit UiBridge(QObject* context);
  // Called on the context's thread before a queued request runs.
  void handOver();
  void release(const std::shared_ptr<std::promise<void>>& promise);

  mutable std::mutex mutex_;
  QPointer<QObject> context_;
  bool open_ = true;
  std::vector<std::shared_ptr<std::promise<void>>> waiting_;
};
