// A widget filled with its colour; its children are drawn on top.
#pragma once

#include <QColor>
#include <QWidget>

class PlainPanel : public QWidget {
  Q_OBJECT

 public:
  explicit PlainPanel(const QColor& color, QWidget* parent = nullptr);

  void setColor(const QColor& color);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};
