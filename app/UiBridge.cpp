#include "UiBridge.h"

#include <QMetaObject>
#include <algorithm>

UiBridge::UiBridge(QObject* context) : context_(context) {}

std::shared_ptr<UiBridge> UiBridge::create(QObject* context) {
  return std::shared_ptr<UiBridge>(new UiBridge(context));
}

void UiBridge::post(std::function<void()> fn) {
  // Posting under the lock: close() cannot slip in between the check and the
  // post, so nothing is queued for a window that is being destroyed.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !context_) return;
  QMetaObject::invokeMethod(
      context_.data(),
      [self = shared_from_this(), fn = std::move(fn)] {
        self->handOver();
        fn();
      },
      Qt::QueuedConnection);
}

void UiBridge::postAndWait(std::function<void(std::function<void()> done)> fn) {
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> future = promise->get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || !context_) return;
    waiting_.push_back(promise);
    std::weak_ptr<UiBridge> self = shared_from_this();
    auto release = [self, promise] {
      if (auto bridge = self.lock()) bridge->release(promise);
    };
    QMetaObject::invokeMethod(
        context_.data(),
        [self = shared_from_this(), fn = std::move(fn), release] {
          self->handOver();
          fn(release);
        },
        Qt::QueuedConnection);
  }
  future.wait();
}

void UiBridge::handOver() {
  // Pairs with the lock the poster held while queueing: everything the worker
  // wrote before posting is ordered before the call, in a way the thread
  // checker sees too (it cannot see the locks of Qt's event queue).
  const std::lock_guard<std::mutex> lock(mutex_);
}

void UiBridge::release(const std::shared_ptr<std::promise<void>>& promise) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(waiting_.begin(), waiting_.end(), promise);
  if (it == waiting_.end()) return;  // already released by close()
  waiting_.erase(it);
  promise->set_value();
}

void UiBridge::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  for (auto& promise : waiting_) promise->set_value();
  waiting_.clear();
}
