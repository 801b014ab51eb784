#include "PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

#include "PictureLoading.h"

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(const QImage& picture) {
  file_.clear();
  picture_ = picture;
  scaled_ = QImage();
  update();
}

void PictureBox::setPictureFile(const QString& path) {
  clearPicture();
  file_ = path;
  try {
    loadFile(devicePixelRatioF());
  } catch (const PictureError&) {
    file_.clear();
    throw;
  }
}

void PictureBox::loadFile(qreal devicePixelRatio) {
  fileRatio_ = devicePixelRatio;
  picture_ = loadPictureVariant(file_, size(), devicePixelRatio);
  scaled_ = QImage();
}

void PictureBox::clearPicture() { setPicture(QImage()); }

void PictureBox::setCentered(bool centered) {
  if (centered == centered_) return;
  centered_ = centered;
  update();
}

QRect PictureBox::pictureRect() const {
  if (picture_.isNull() || width() <= 0 || height() <= 0) return QRect();
  QSize drawn = picture_.deviceIndependentSize().toSize();
  if (drawn.width() > width() || drawn.height() > height())
    drawn = drawn.scaled(size(), Qt::KeepAspectRatio);
  if (drawn.isEmpty()) return QRect();
  QPoint topLeft(0, 0);
  if (centered_) topLeft = QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2);
  return QRect(topLeft, drawn);
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal ratio = paintedDevicePixelRatio(painter);
  if (!file_.isEmpty() && ratio != fileRatio_) {
    try {
      loadFile(ratio);
    } catch (const PictureError&) {
      // The picture decoded before still serves, scaled.
    }
  }
  const QRect target = pictureRect();
  if (target.isEmpty()) return;
  // What the screen shows of the target, in its own pixels.
  const QSize shown = (QSizeF(target.size()) * ratio).toSize();
  if (picture_.size() == shown && picture_.devicePixelRatio() == ratio) {
    scaled_ = QImage();
    painter.drawImage(target.topLeft(), picture_);
  } else if (picture_.width() >= shown.width() || picture_.height() >= shown.height()) {
    // Smooth scaling is costly; do it once per picture and size, not per paint.
    if (scaled_.size() != shown || scaled_.devicePixelRatio() != ratio) {
      scaled_ = picture_.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      scaled_.setDevicePixelRatio(ratio);
    }
    painter.drawImage(target.topLeft(), scaled_);
  } else {
    // Fewer pixels than the screen has for it: the painter enlarges it.
    scaled_ = QImage();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target), picture_);
  }
}

void PictureBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  QWidget::mousePressEvent(event);
}

// A click is a left press and release both inside the box, as with a button.
void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasPressed = pressed_ && event->button() == Qt::LeftButton;
  if (event->button() == Qt::LeftButton) pressed_ = false;
  QWidget::mouseReleaseEvent(event);
  if (wasPressed && rect().contains(event->position().toPoint())) emit clicked();
}
