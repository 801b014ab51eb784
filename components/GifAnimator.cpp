#include "GifAnimator.h"

#include <QImageReader>
#include <QPainter>
#include <algorithm>

namespace {
// An animation is a small indicator; refuse files that would need large
// amounts of memory once every frame is decoded.
constexpr qint64 kMaxTotalPixels = 16 * 1024 * 1024;
}  // namespace

GifAnimator::GifAnimator(QWidget* parent) : QWidget(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &GifAnimator::advance);
}

bool GifAnimator::load(const QString& path) {
  timer_.stop();
  frames_.clear();
  current_ = 0;
  update();

  QImageReader reader(path, "gif");
  if (!reader.canRead()) return false;
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return false;
  const qint64 framePixels = qint64(size.width()) * size.height();

  QVector<Frame> frames;
  qint64 totalPixels = 0;
  while (reader.canRead()) {
    totalPixels += framePixels;
    if (totalPixels > kMaxTotalPixels) return false;
    Frame frame;
    if (!reader.read(&frame.image)) break;
    // The delay reported after reading a frame is the one stored with it.
    frame.delayMs = reader.nextImageDelay();
    frames.append(std::move(frame));
  }
  if (frames.isEmpty()) return false;

  frames_ = std::move(frames);
  emit frameChanged(current_);
  scheduleNext();
  return true;
}

void GifAnimator::setAnimate(bool on) {
  animate_ = on;
  if (on)
    scheduleNext();
  else
    timer_.stop();
}

void GifAnimator::setStretch(bool on) {
  if (on == stretch_) return;
  stretch_ = on;
  update();
}

int GifAnimator::clampDelay(int storedMs) { return std::clamp(storedMs, kMinDelayMs, kMaxDelayMs); }

int GifAnimator::frameDelay(int frame) const {
  if (frame < 0 || frame >= frames_.size()) return 0;
  return clampDelay(frames_[frame].delayMs);
}

void GifAnimator::scheduleNext() {
  if (!animate_ || frames_.size() < 2 || timer_.isActive()) return;
  timer_.start(frameDelay(current_));
}

void GifAnimator::advance() {
  if (!animate_ || frames_.isEmpty()) return;
  current_ = (current_ + 1) % frames_.size();
  update();
  emit frameChanged(current_);
  scheduleNext();
}

void GifAnimator::paintEvent(QPaintEvent*) {
  if (frames_.isEmpty()) return;
  const QImage& image = frames_[current_].image;
  QPainter painter(this);
  if (stretch_) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image);
  } else {
    painter.drawImage(QPoint(0, 0), image);
  }
}
