#include "GifAnimator.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "PictureLoading.h"

namespace {
// An animation is a small indicator; refuse files that would need large
// amounts of memory once every frame is decoded.
constexpr qint64 kMaxTotalPixels = 16 * 1024 * 1024;
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
constexpr int kMaxFrames = 10000;

// Skips a chain of data sub-blocks starting at pos; returns the position
// after the terminator, or -1 when the data ends first.
qsizetype skipSubBlocks(const QByteArray& gif, qsizetype pos) {
  while (pos < gif.size()) {
    const int length = uchar(gif[pos]);
    pos += 1 + length;
    if (length == 0) return pos;
  }
  return -1;
}

qsizetype colourTableBytes(uchar flags) { return (flags & 0x80) ? 3 * (2 << (flags & 0x07)) : 0; }
}  // namespace

QVector<int> GifAnimator::storedFrameDelays(const QByteArray& gif) {
  QVector<int> delays;
  // Header (6) and logical screen descriptor (7), then the global palette.
  if (gif.size() < 13 || !gif.startsWith("GIF")) return delays;
  qsizetype pos = 13 + colourTableBytes(uchar(gif[10]));
  int pendingDelay = 0;  // from the graphic control block before an image
  while (pos >= 0 && pos < gif.size()) {
    const uchar introducer = uchar(gif[pos]);
    if (introducer == 0x3B) break;  // trailer
    if (introducer == 0x21) {       // extension: label, then sub-blocks
      if (pos + 1 >= gif.size()) break;
      const uchar label = uchar(gif[pos + 1]);
      // Graphic control: block size 4, flags, delay (1/100 s, little endian).
      if (label == 0xF9 && pos + 5 < gif.size() && uchar(gif[pos + 2]) == 4)
        pendingDelay = (uchar(gif[pos + 4]) | (uchar(gif[pos + 5]) << 8)) * 10;
      pos = skipSubBlocks(gif, pos + 2);
    } else if (introducer == 0x2C) {  // image: descriptor, palette, LZW size, data
      if (pos + 10 > gif.size()) break;
      pos += 10 + colourTableBytes(uchar(gif[pos + 9]));
      pos = skipSubBlocks(gif, pos + 1);
      if (pos < 0) break;
      delays.append(pendingDelay);
      pendingDelay = 0;
    } else {
      break;
    }
  }
  return delays;
}

GifAnimator::GifAnimator(QWidget* parent) : QWidget(parent), timer_(this) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &GifAnimator::advance);
}

bool GifAnimator::load(const QString& path) {
  timer_.stop();
  frames_.clear();
  path_.clear();
  file_.clear();
  current_ = 0;
  update();

  if (path.isEmpty()) return false;
  QString file = pictureVariant(path, devicePixelRatioF());
  QVector<Frame> frames = readFrames(file, file == path ? 1.0 : 2.0);
  if (frames.isEmpty() && file != path) frames = readFrames(file = path, 1.0);
  if (frames.isEmpty()) return false;

  frames_ = std::move(frames);
  path_ = path;
  file_ = file;
  emit frameChanged(current_);
  scheduleNext();
  return true;
}

QVector<GifAnimator::Frame> GifAnimator::readFrames(const QString& file, qreal frameRatio) {
  QFile source(file);
  if (!source.open(QIODevice::ReadOnly) || source.size() > kMaxFileBytes) return {};
  QByteArray bytes = source.read(kMaxFileBytes);
  const QVector<int> delays = storedFrameDelays(bytes);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  if (!reader.canRead()) return {};
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return {};
  const qint64 framePixels = qint64(size.width()) * size.height();

  QVector<Frame> frames;
  qint64 totalPixels = 0;
  while (reader.canRead()) {
    totalPixels += framePixels;
    if (totalPixels > kMaxTotalPixels || frames.size() >= kMaxFrames) return {};
    Frame frame;
    if (!reader.read(&frame.image)) break;
    // Painted often, so held in the format painting wants.
    frame.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    frame.image.setDevicePixelRatio(frameRatio);
    const int index = static_cast<int>(frames.size());
    frame.delayMs = index < delays.size() ? delays[index] : reader.nextImageDelay();
    frames.append(std::move(frame));
  }
  return frames;
}

// Drawn at another ratio than the frames were read for (the window moved to
// another screen, or it is rendered into an image), the animator takes the
// file for that ratio when it has the same frames, and stays on its frame.
void GifAnimator::followDevicePixelRatio(qreal ratio) {
  if (path_.isEmpty()) return;
  const QString file = pictureVariant(path_, ratio);
  if (file == file_) return;
  file_ = file;
  QVector<Frame> frames = readFrames(file, file == path_ ? 1.0 : 2.0);
  if (frames.size() == frames_.size()) frames_ = std::move(frames);
}

void GifAnimator::setAnimate(bool on) {
  // Switching on twice must not cut the current frame's time short.
  if (on == animate_) return;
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
  if (!animate_ || frames_.size() < 2 || !isVisible()) return;
  timer_.start(frameDelay(current_));
}

void GifAnimator::advance() {
  if (!animate_ || frames_.isEmpty()) return;
  current_ = (current_ + 1) % frames_.size();
  update();
  emit frameChanged(current_);
  scheduleNext();
}

void GifAnimator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!timer_.isActive()) scheduleNext();
}

void GifAnimator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

void GifAnimator::paintEvent(QPaintEvent*) {
  if (frames_.isEmpty()) return;
  QPainter painter(this);
  const qreal ratio = paintedDevicePixelRatio(painter);
  followDevicePixelRatio(ratio);
  const QImage& image = frames_[current_].image;
  if (stretch_ || image.devicePixelRatio() != ratio) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
  }
  if (stretch_) {
    painter.drawImage(rect(), image);
  } else {
    painter.drawImage(QPoint(0, 0), image);
  }
}
