#include "TLabel.h"

#include <QFontMetrics>
#include <QPalette>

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
