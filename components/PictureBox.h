// Shows a picture from its top-left corner (or centred). A picture larger
// than the box is scaled down to fit with its aspect ratio kept; a smaller
// one is never enlarged. The box has no background of its own.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

class PictureBox : public QWidget {
  Q_OBJECT

 public:
  explicit PictureBox(QWidget* parent = nullptr);

  void setPicture(const QImage& picture);
  void clearPicture();
  const QImage& picture() const { return picture_; }
  bool hasPicture() const { return !picture_.isNull(); }

  void setCentered(bool centered);

  // Where the picture is drawn in the box's coordinates; empty without one.
  QRect pictureRect() const;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage picture_;
  QImage scaled_;  // cache of the picture at the size it is drawn
  bool centered_ = false;
  bool pressed_ = false;
};
