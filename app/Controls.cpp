#include "Controls.h"

#include <QPainter>

QFont layoutFont(int pixelSize, bool bold, bool underline) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arial"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

TLabel::TLabel(const QString& text, QWidget* parent, const QFont& font) : QLabel(parent) {
  // Shown as it stands: a label's text may come from the portal, and markup
  // in it must neither format the label nor hide characters.
  setTextFormat(Qt::PlainText);
  QLabel::setText(text);
  QLabel::setFont(font);
  setContentsMargins(0, 0, 0, 0);
  setMargin(0);
  setAttribute(Qt::WA_TranslucentBackground);
  fit();
}

void TLabel::setText(const QString& text) {
  QLabel::setText(text);
  fit();
}

void TLabel::setFont(const QFont& font) {
  QLabel::setFont(font);
  fit();
}

// Placing moves the label only: its size depends on its text and font alone.
void TLabel::place(int left, int top) {
  right_ = -1;
  move(left, top);
}

void TLabel::placeRightAligned(int right, int top) {
  right_ = right;
  move(right - width(), top);
}

void TLabel::setBackground(const QColor& color) {
  setAttribute(Qt::WA_TranslucentBackground, false);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
}

void TLabel::fit() {
  const QFontMetrics metrics(font());
  const int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  resize(width, metrics.height());
  if (right_ >= 0) move(right_ - width, y());
}

BorderedPanel::BorderedPanel(QWidget* parent) : QWidget(parent) {}

void BorderedPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  painter.fillRect(r, Qt::white);
  // Single border.
  painter.setPen(QColor(105, 105, 105));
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
