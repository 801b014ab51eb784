// Every file dialog and message box the main window opens stands over it: its
// window is transient for the main window's, which a compositor (Wayland above
// all, where a program cannot place its windows itself) uses to put it on top
// of the window and keep it there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>
#include <ostream>

#include "DialogDriver.h"
#include "MessageBoxWatcher.h"
#include "TestFiles.h"
#include "TestPortal.h"
#include "upload.h"

namespace {

struct Opened {
  TestPortal portal;
  TestFiles dir;
  std::unique_ptr<TForm1> form;
  DialogDriver dialogs;
  MessageBoxWatcher boxes;
};

struct OpeningCase {
  const char* name;
  // Opens the dialogs and boxes of one step from the shown main window and
  // answers them.
  std::function<void(Opened&)> open;
  int dialogs;
  int boxes;
};

void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

void showUploadView(TForm1& form) {
  form.Label10Click();  // the upload view, as after a login
  for (QWidget* w : std::initializer_list<QWidget*>{form.Edit1, form.Edit2, form.Button2,
                                                    form.Button3, form.Button5}) {
    w->show();
  }
}

class TransientParentTest : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(TransientParentTest, EveryDialogAndBoxStandsOverTheMainWindow) {
  Opened o;
  ASSERT_TRUE(o.dir.isValid());
  SessionId = QStringLiteral("S1");
  o.form = std::make_unique<TForm1>(QString::fromStdString(o.portal.base()));
  o.form->show();
  o.form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(o.form.get()));
  const QWindow* main = o.form->windowHandle();
  ASSERT_NE(main, nullptr);

  GetParam().open(o);

  ASSERT_EQ(o.dialogs.shown(), GetParam().dialogs);
  ASSERT_EQ(o.boxes.count(), GetParam().boxes);
  for (int i = 0; i < o.dialogs.shown(); ++i) {
    EXPECT_EQ(o.dialogs.transientParentsSeen.value(i), main) << "file dialog " << i + 1;
  }
  for (const MessageBoxWatcher::Seen& box : o.boxes.seen()) {
    EXPECT_EQ(box.transientParent, main) << box.text.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, TransientParentTest,
    ::testing::Values(
        OpeningCase{"PhotoDialog",
                    [](Opened& o) {
                      showUploadView(*o.form);
                      o.dialogs.then(DialogDriver::cancel());
                      QTest::mouseClick(o.form->Button2, Qt::LeftButton);
                    },
                    1, 0},
        OpeningCase{"PdfDialog",
                    [](Opened& o) {
                      showUploadView(*o.form);
                      o.dialogs.then(DialogDriver::cancel());
                      QTest::mouseClick(o.form->Button3, Qt::LeftButton);
                    },
                    1, 0},
        // A file over the limit: the box, then the dialog again.
        OpeningCase{"PhotoOverTheLimit",
                    [](Opened& o) {
                      showUploadView(*o.form);
                      o.dialogs.then(DialogDriver::choose(o.dir.sized("gross.jpg", 2000001)));
                      o.dialogs.then(DialogDriver::choose(o.dir.sized("klein.jpg", 10)));
                      QTest::mouseClick(o.form->Button2, Qt::LeftButton);
                    },
                    2, 1},
        OpeningCase{"PdfOverTheLimit",
                    [](Opened& o) {
                      showUploadView(*o.form);
                      o.dialogs.then(DialogDriver::choose(o.dir.sized("gross.pdf", 5000001)));
                      o.dialogs.then(DialogDriver::choose(o.dir.sized("klein.pdf", 10)));
                      QTest::mouseClick(o.form->Button3, Qt::LeftButton);
                    },
                    2, 1},
        // The portal has no page with a form for this user.
        OpeningCase{"FailedLogin",
                    [](Opened& o) {
                      o.form->Edit3->setText(QStringLiteral("niemand"));
                      o.form->MaskEdit1->setText(QStringLiteral("falsch"));
                      QTest::mouseClick(o.form->Button4, Qt::LeftButton);
                    },
                    0, 1},
        // The upload worker's box, shown non-modally once the post is answered.
        OpeningCase{"UploadOutcome",
                    [](Opened& o) {
                      showUploadView(*o.form);
                      o.form->Edit1->setText(o.dir.sized("brief.pdf", 100));
                      QTest::mouseClick(o.form->Button5, Qt::LeftButton);
                      EXPECT_TRUE(QTest::qWaitFor(
                          [&] { return o.boxes.count() >= 1 && o.form->Button5->isEnabled(); },
                          30000));
                    },
                    0, 1},
        // An error no handler caught, while the main window is the one in use.
        OpeningCase{"UncaughtError",
                    [](Opened&) { ShowUncaughtError(QStringLiteral("Zugriff verweigert")); }, 0,
                    1}),
    [](const ::testing::TestParamInfo<OpeningCase>& info) { return info.param.name; });

}  // namespace
