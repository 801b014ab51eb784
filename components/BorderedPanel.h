// A white panel with a single dark border and a raised bevel inside it, as
// the previews of the photo lie in.
#pragma once

#include <QWidget>

class BorderedPanel : public QWidget {
 public:
  explicit BorderedPanel(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
