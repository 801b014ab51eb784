#include "PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(const QImage& picture) {
  picture_ = picture;
  scaled_ = QImage();
  update();
}

void PictureBox::clearPicture() { setPicture(QImage()); }

void PictureBox::setCentered(bool centered) {
  if (centered == centered_) return;
  centered_ = centered;
  update();
}

QRect PictureBox::pictureRect() const {
  if (picture_.isNull() || width() <= 0 || height() <= 0) return QRect();
  QSize drawn = picture_.size();
  if (drawn.width() > width() || drawn.height() > height())
    drawn = drawn.scaled(size(), Qt::KeepAspectRatio);
  if (drawn.isEmpty()) return QRect();
  QPoint topLeft(0, 0);
  if (centered_) topLeft = QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2);
  return QRect(topLeft, drawn);
}

void PictureBox::paintEvent(QPaintEvent*) {
  const QRect target = pictureRect();
  if (target.isEmpty()) return;
  // Smooth scaling is costly; do it once per picture and size, not per paint.
  if (target.size() == picture_.size()) {
    scaled_ = QImage();
  } else if (scaled_.size() != target.size()) {
    scaled_ = picture_.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QPainter painter(this);
  painter.drawImage(target.topLeft(), scaled_.isNull() ? picture_ : scaled_);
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
