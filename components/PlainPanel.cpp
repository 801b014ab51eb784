/*
 * Fills the whole widget with its colour on every paint; setColor repaints only when the colour
 * differs.
 */
#include "PlainPanel.h"

#include <QPainter>

PlainPanel::PlainPanel(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

void PlainPanel::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void PlainPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
}
