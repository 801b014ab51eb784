// Shows a picture from its top-left corner (or centred). A picture larger
// than the box is scaled down to fit with its aspect ratio kept; a smaller
// one is never enlarged. Sizes are in logical pixels: a picture marked with a
// device pixel ratio takes the room of its size divided by it, and on a
// scaled screen the box draws at the screen's own resolution. The box has no
// background of its own.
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
  // Shows one of the program's picture files (":/..." too), decoded for the
  // box's size in the variant for the screen's device pixel ratio (see
  // loadPictureVariant); drawn later at another ratio, it is decoded again
  // for that. Throws PictureError when the file cannot be shown; the box is
  // then empty.
  void setPictureFile(const QString& path);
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
  void loadFile(qreal devicePixelRatio);

  QImage picture_;
  QImage scaled_;          // cache of the picture at the size it is drawn
  QString file_;           // the picture's file, when it came from one
  qreal fileRatio_ = 1.0;  // the device pixel ratio it was decoded for
  bool centered_ = false;
  bool pressed_ = false;
};
