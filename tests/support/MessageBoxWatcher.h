// Presses OK on every message box that shows up (modal or not) and records
// what it said, so window tests can run handlers that ask the user.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <vector>

class MessageBoxWatcher : public QObject {
 public:
  struct Seen {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    bool modal;
    QImage windowIcon;  // the title bar's icon at 16 x 16; null without one
    Qt::TextFormat textFormat;
    // The window a compositor places the box over; compared, never followed.
    const QWindow* transientParent;
  };

  // With autoClose false, boxes are recorded and left open (see closeAll()).
  explicit MessageBoxWatcher(bool autoClose = true) : autoClose_(autoClose) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &MessageBoxWatcher::check);
    timer_.start();
  }

  const std::vector<Seen>& seen() const { return seen_; }
  int count() const { return static_cast<int>(seen_.size()); }

  void closeAll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) press(box);
    }
  }

 private:
  void check() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible() || handled(box)) continue;
      handled_.push_back(box);
      seen_.push_back({box->windowTitle(), box->text(), box->icon(),
                       box->windowModality() != Qt::NonModal || box->isModal(),
                       box->windowIcon().pixmap(16, 16).toImage(), box->textFormat(),
                       box->windowHandle() ? box->windowHandle()->transientParent() : nullptr});
      if (autoClose_) press(box);
    }
  }

  static void press(QMessageBox* box) {
    QPointer<QMessageBox> guard(box);
    QTimer::singleShot(0, box, [guard] {
      if (guard && guard->button(QMessageBox::Ok)) guard->button(QMessageBox::Ok)->click();
    });
  }

  // A box that is gone leaves a null entry, so a new box at its address is
  // never taken for it.
  bool handled(QMessageBox* box) {
    handled_.erase(std::remove(handled_.begin(), handled_.end(), nullptr), handled_.end());
    return std::find(handled_.begin(), handled_.end(), box) != handled_.end();
  }

  bool autoClose_;
  QTimer timer_;
  std::vector<QPointer<QMessageBox>> handled_;
  std::vector<Seen> seen_;
};
