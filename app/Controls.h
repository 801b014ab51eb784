// Small controls of the main window: labels that size themselves to their
// text, the bordered white panel of the previews, and the fonts of the layout.
#pragma once

#include <QFont>
#include <QLabel>
#include <QWidget>

// "MS Sans Serif" where installed, else a sans-serif of the same pixel height.
QFont layoutFont(int pixelSize, bool bold = false, bool underline = false);
constexpr int kSmallPixels = 11;  // 8 pt at 96 dpi
constexpr int kLargePixels = 13;  // 10 pt at 96 dpi

// A label that sizes itself to its text, shown as plain text. A
// right-anchored label keeps its right edge and grows to the left.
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

// A white panel with a single dark border and a raised bevel inside it.
class BorderedPanel : public QWidget {
 public:
  explicit BorderedPanel(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
