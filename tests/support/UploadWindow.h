// A main window in the upload view, as a login leaves it, for tests that
// drive the upload by hand: files in a temporary folder, message boxes
// recorded and closed, and the checks that the window is usable again.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "Controls.h"
#include "MessageBoxWatcher.h"
#include "upload.h"

class UploadWindow {
 public:
  UploadWindow(const std::string& base, const QString& sessionId) {
    SessionId = sessionId;
    form = std::make_unique<TForm1>(QString::fromStdString(base));
    form->show();
    form->Label10Click();
    for (QWidget* w : std::initializer_list<QWidget*>{form->Edit1, form->Edit2, form->Button5}) {
      w->show();
    }
  }

  // Clicks "Dokumente übertragen" and waits (bounded) until the worker has
  // shown its message box and given the button back.
  bool uploadAndWait(int limitMs = 30000) {
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    return QTest::qWaitFor([&] { return boxes.count() >= 1 && form->Button5->isEnabled(); },
                           limitMs);
  }

  // The window answers clicks and the worker has gone.
  void expectUsable() {
    EXPECT_EQ(form->Button5->text(), "Dokumente übertragen");
    EXPECT_TRUE(form->Button5->isEnabled());
    form->Label15Click();
    EXPECT_EQ(form->statusText(), "Konto-Informationen");
    form->Label10Click();
    EXPECT_TRUE(QTest::qWaitFor([] { return RunningUploadWorkers() == 0; }, 5000));
  }

  // Closes the window while the worker waits: it must end without a box.
  void closeWhileBusy() {
    EXPECT_EQ(form->Button5->text(), "Bitte warten");
    form->Label15Click();  // still usable while the worker waits
    EXPECT_EQ(form->statusText(), "Konto-Informationen");
    form.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return RunningUploadWorkers() == 0; }, 5000));
    EXPECT_EQ(boxes.count(), 0);
  }

  MessageBoxWatcher boxes;
  std::unique_ptr<TForm1> form;
};

// Files for one test, removed with it.
class TestFiles {
 public:
  TestFiles() { EXPECT_TRUE(dir_.isValid()); }
  QString write(const QString& name, const std::string& bytes) {
    const QString path = dir_.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
    out.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  QString path(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};
