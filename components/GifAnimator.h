// Plays an animated GIF: every frame is decoded once, then shown for its
// stored delay (clamped), looping after the last frame. Switched off, it
// stands on its current frame. Hidden, it keeps its state and its frame timer
// rests, so an indicator switched on but out of sight costs no wake-ups.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

class GifAnimator : public QWidget {
  Q_OBJECT

 public:
  explicit GifAnimator(QWidget* parent = nullptr);

  // A file or ":/..." resource; false when it cannot be read (the animator is
  // then empty and draws nothing). On a screen scaled above 100 % it plays
  // "name@2x.gif" beside it when there is one (see pictureVariant), frames
  // marked with a device pixel ratio of 2; drawn later at another ratio, it
  // switches to the file for that one on the same frame.
  bool load(const QString& path);

  void setAnimate(bool on);
  bool animate() const { return animate_; }

  // Draw the frame scaled to the box instead of from its top-left corner.
  void setStretch(bool on);

  int frameCount() const { return static_cast<int>(frames_.size()); }
  int currentFrame() const { return current_; }

  static constexpr int kMinDelayMs = 50;
  static constexpr int kMaxDelayMs = 10000;
  // A stored delay brought into 50 ms .. 10 s (0 and tiny delays would spin).
  static int clampDelay(int storedMs);
  // The clamped delay of a frame; 0 for a frame that does not exist.
  int frameDelay(int frame) const;

  // The delays in milliseconds stored with each image of a GIF file, in
  // order, as written (Qt's decoder turns short ones into 100 ms). Reading
  // stops at the first malformed block; what came before it is kept.
  static QVector<int> storedFrameDelays(const QByteArray& gif);

 signals:
  void frameChanged(int frame);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void advance();
  void scheduleNext();

  struct Frame {
    QImage image;
    int delayMs = 0;
  };
  // Every frame of a GIF file, marked with frameRatio (2 for a @2x file);
  // empty when it cannot be read.
  static QVector<Frame> readFrames(const QString& file, qreal frameRatio);
  void followDevicePixelRatio(qreal ratio);

  QVector<Frame> frames_;
  QString path_;
  QString file_;  // the variant of path_ chosen last
  QTimer timer_;
  int current_ = 0;
  bool animate_ = false;
  bool stretch_ = false;
};
