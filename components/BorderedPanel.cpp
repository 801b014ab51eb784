#include "BorderedPanel.h"

#include <QPainter>

BorderedPanel::BorderedPanel(QWidget* parent) : QWidget(parent) {}

void BorderedPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  painter.fillRect(r, Qt::white);
  // Single border.
  painter.setPen(QColor(105, 105, 105));
  // Shrinking by one keeps the right and bottom lines inside the widget.
  painter.drawRect(r.adjusted(0, 0, -1, -1));
  // Raised bevel: light top-left, shadow bottom-right.
  const QRect inner = r.adjusted(1, 1, -2, -2);
  painter.setPen(Qt::white);
  painter.drawLine(inner.topLeft(), inner.topRight());
  painter.drawLine(inner.topLeft(), inner.bottomLeft());
  painter.setPen(QColor(160, 160, 160));
  painter.drawLine(inner.bottomLeft(), inner.bottomRight());
  painter.drawLine(inner.topRight(), inner.bottomRight());
}
