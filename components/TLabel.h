// A label that sizes itself to its text, shown as plain text. A
// right-anchored label keeps its right edge and grows to the left.
#pragma once

#include <QFont>
#include <QLabel>
#include <QWidget>

#include "LayoutFont.h"

class TLabel : public QLabel {
 public:
  TLabel(const QString& text, QWidget* parent, const QFont& font = layoutFont(kSmallPixels));
  void setText(const QString& text);
  void setFont(const QFont& font);
  // Places the label with its top-left corner at (left, top).
  void place(int left, int top);
  // Keeps the right edge at `right`, whatever the text's width.
  void placeRightAligned(int right, int top);
  // Fills the label's background with a colour (labels are transparent otherwise).
  void setBackground(const QColor& color);

 private:
  void fit();
  int right_ = -1;
};
