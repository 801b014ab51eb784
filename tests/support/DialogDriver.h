// Answers the file dialogs a handler opens, one scripted answer per dialog,
// the way a user would: typing a name and pressing Enter, or pressing Escape.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>

class DialogDriver : public QObject {
 public:
  using Answer = std::function<void(QFileDialog*)>;

  DialogDriver() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &DialogDriver::check);
    timer_.start();
  }

  // Types name into the file name field and presses Enter.
  static Answer choose(const QString& name) {
    return [name](QFileDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      edit->clear();
      QTest::keyClicks(edit, name);
      QTest::keyClick(edit, Qt::Key_Return);
    };
  }
  static Answer cancel() {
    return [](QFileDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
  }

  void then(Answer answer) { answers_.push_back(std::move(answer)); }
  int shown() const { return shown_; }
  int pending() const { return static_cast<int>(answers_.size()); }
  // What the dialogs showed when they opened: the selected filter and file field.
  QStringList filtersSeen;
  QStringList namesSeen;
  // The windows they were placed over (compared, never followed).
  QList<const QWindow*> transientParentsSeen;

 private:
  void check() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog == current_) return;
    current_ = dialog;
    ++shown_;
    filtersSeen << dialog->selectedNameFilter();
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    namesSeen << (edit ? edit->text() : QString());
    transientParentsSeen << (dialog->windowHandle() ? dialog->windowHandle()->transientParent()
                                                    : nullptr);
    if (answers_.empty()) {
      // A dialog the test did not expect: cancelling it could leave a
      // handler asking again for ever, so the test ends here, saying why.
      ADD_FAILURE() << "a file dialog opened (number " << shown_
                    << ") that the test has no answer for";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    Answer answer = answers_.front();
    answers_.pop_front();
    QPointer<QFileDialog> guard(dialog);
    QTimer::singleShot(0, dialog, [this, guard, answer] {
      if (!guard) return;
      answer(guard);
      current_ = nullptr;
    });
  }

  QTimer timer_;
  QPointer<QFileDialog> current_;
  std::deque<Answer> answers_;
  int shown_ = 0;
};
