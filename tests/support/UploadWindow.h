// A main window for tests that drive the upload by hand: in the upload view
// as a login leaves it, or at the login for tests that sign in through the
// page; files in a temporary folder, message boxes recorded and closed, and
// the checks that the window is usable again.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "BorderedPanel.h"
#include "MessageBoxWatcher.h"
#include "TLabel.h"
#include "TestFiles.h"
#include "upload.h"

class UploadWindow {
 public:
  // Signed in with the given session: the upload view, its fields shown.
  // Message boxes are closed as they come unless closeBoxes is false.
  UploadWindow(const std::string& base, const QString& sessionId, bool closeBoxes = true)
      : boxes(closeBoxes) {
    open(base, sessionId);
    form->Label10Click();
    for (QWidget* w : std::initializer_list<QWidget*>{form->Edit1, form->Edit2, form->Button5}) {
      w->show();
    }
  }

  // Signed out, as the program starts: the test signs in itself.
  explicit UploadWindow(const std::string& base) { open(base, QString()); }

  // Clicks "Dokumente übertragen" and waits (bounded) until the worker has
  // shown its message box and given the button back.
  bool uploadAndWait(int limitMs = 30000) {
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    return QTest::qWaitFor([&] { return boxes.count() >= 1 && form->Button5->isEnabled(); },
                           limitMs);
  }

  // As uploadAndWait, then lets the window run a moment longer, so that a
  // second box or any other late change would be seen.
  bool uploadAndSettle(int limitMs = 30000) {
    if (!uploadAndWait(limitMs)) return false;
    QTest::qWait(50);
    return true;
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

 private:
  void open(const std::string& base, const QString& sessionId) {
    SessionId = sessionId;
    form = std::make_unique<TForm1>(QString::fromStdString(base));
    form->show();
  }
};

// The whole content of a file, or nothing when it cannot be read.
inline std::string ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}
