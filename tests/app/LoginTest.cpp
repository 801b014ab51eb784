// Login and account view through the real window and the real document views,
// against a local portal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <tuple>

#include "BorderedPanel.h"
#include "BusyPage.h"
#include "DocumentView.h"
#include "GifAnimator.h"
#include "MessageBoxWatcher.h"
#include "PictureBox.h"
#include "PlainPanel.h"
#include "TLabel.h"
#include "TestPortal.h"
#include "upload.h"

namespace {

// Each test gets its own local portal and a shown main window aimed at it. SessionId starts as
// "old-session", so a failed login can be recognised by that value staying unchanged.
class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionId = QStringLiteral("old-session");
    form = std::make_unique<TForm1>(QString::fromStdString(portal.base()));
    // Shown here because the tests check visibility with isVisible, which is false for any widget
    // of a hidden window.
    form->show();
  }

  // Types the user name into Edit3 and the password into MaskEdit1, then clicks Button4. The tests
  // read SessionId right after this returns, so they expect the click, including its page request,
  // to be fully handled by then.
  void login(const QString& user, const QString& password) {
    form->Edit3->setText(user);
    form->MaskEdit1->setText(password);
    QTest::mouseClick(form->Button4, Qt::LeftButton);
  }

  // Needs the form shown (SetUp does that); the upload panel must also be hidden, so a state with
  // both panels up does not count.
  bool inAccountView() const {
    return form->JvItemsPanel1->isVisible() && !form->JvItemsPanel2->isVisible();
  }

  // The account page address the tests expect WebBrowser2 to load. With the session "S-4711" it
  // ends in "-session=zivazedo:S-4711"; with an empty session it ends in "zivazedo:".
  QString accountAddress(const QString& sid) const {
    return QString::fromStdString(portal.base()) +
           QStringLiteral("/bewerber/upload_konto.lasso?-session=zivazedo:") + sid;
  }

  // Declared before the form, so members are destroyed in reverse order: the window goes first,
  // then the portal it talks to.
  TestPortal portal;
  std::unique_ptr<TForm1> form;
};

TEST_F(LoginTest, SuccessShowsTheAccountPageOfTheNewSession) {
  portal.setLoginPage("anna", TestPortal::sidPage("S-4711"));
  form->Edit1->setText(QStringLiteral("/old/a.pdf"));
  form->Edit2->setText(QStringLiteral("/old/b.jpg"));
  // Both previews get a picture, so the test can tell which one the login empties.
  QImage picture(8, 8, QImage::Format_RGB32);
  form->JvThumbImage1->setPicture(picture);
  form->JvThumbImage2->setPicture(picture);
  MessageBoxWatcher boxes;

  login(QStringLiteral("anna"), QStringLiteral("geheim"));

  EXPECT_EQ(boxes.count(), 0);
  EXPECT_EQ(SessionId, "S-4711");
  EXPECT_TRUE(inAccountView());
  EXPECT_EQ(form->statusText(), "Konto-Informationen");
  EXPECT_EQ(form->WebBrowser2->url().toString(), accountAddress("S-4711"));
  // WebBrowser2's address is already set, but the page loads asynchronously, so the test waits up
  // to 10 s for the portal to see the request.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return portal.count("/bewerber/upload_konto.lasso") >= 1; }, 10000));
  for (QWidget* w : std::initializer_list<QWidget*>{
           form->Label10, form->Label15, form->Label16, form->Label17, form->Panel1, form->Edit1,
           form->Edit2, form->Button5, form->Button2, form->Button3}) {
    // isHidden reads the widget's own hidden flag, independent of whether its parent panel is
    // shown.
    EXPECT_FALSE(w->isHidden()) << w->metaObject()->className();
  }
  for (QWidget* w : std::initializer_list<QWidget*>{form->Button4, form->Label6, form->Label7,
                                                    form->Edit3, form->Label5, form->MaskEdit1,
                                                    form->Label12, form->Label13, form->Label14}) {
    EXPECT_TRUE(w->isHidden()) << w->metaObject()->className();
  }
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  EXPECT_TRUE(form->Edit2->text().isEmpty());
  EXPECT_FALSE(form->JvThumbImage1->hasPicture());
  EXPECT_TRUE(form->JvThumbImage2->hasPicture());  // only the large preview is emptied
  EXPECT_TRUE(form->JvGIFAnimator2->animate());
  // A successful login leaves the password in place; a failed one clears it (see the next test).
  EXPECT_EQ(form->MaskEdit1->text(), "geheim");
}

// No page is registered for "anna" in this test, and the test expects the failure path: exactly
// one critical, modal box with the caption "ACHTUNG", the login fields emptied, and the indicator
// left visible but stopped.
TEST_F(LoginTest, WrongCredentialsAreReportedOnceAndResetTheFields) {
  MessageBoxWatcher boxes;
  login(QStringLiteral("anna"), QStringLiteral("falsch"));

  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.seen()[0].text, "Fehler beim Einloggen!");
  EXPECT_EQ(boxes.seen()[0].caption, "ACHTUNG");
  EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(boxes.seen()[0].modal);
  EXPECT_EQ(SessionId, "old-session");
  EXPECT_EQ(form->statusText(), "Fehler beim Einloggen!");
  EXPECT_TRUE(form->Edit3->text().isEmpty());
  EXPECT_TRUE(form->MaskEdit1->text().isEmpty());
  EXPECT_FALSE(form->JvItemsPanel1->isVisible());
  EXPECT_TRUE(form->Button4->isVisible());
  EXPECT_TRUE(form->JvGIFAnimator2->isVisible());
  EXPECT_FALSE(form->JvGIFAnimator2->animate());
  // Waits 200 ms so a late account-page request would have time to reach the portal before the
  // count is checked.
  QTest::qWait(200);
  EXPECT_EQ(portal.count("/bewerber/upload_konto.lasso"), 0);
}

TEST_F(LoginTest, CredentialsReachThePortalAsTyped) {
  // The portal only answers with this page if the name "a b&c" arrives as registered, so spaces,
  // '&', '=', '#', '+' and '%' must get through unchanged.
  portal.setLoginPage("a b&c", TestPortal::sidPage("S-1"));
  login(QStringLiteral("a b&c"), QStringLiteral("p=w#1+%"));
  EXPECT_EQ(SessionId, "S-1");
}

TEST_F(LoginTest, EmptySessionIdIsASuccess) {
  // An empty sid value is still a success: SessionId becomes empty and the account address ends
  // right after "zivazedo:".
  portal.setLoginPage("leer", TestPortal::sidPage(""));
  login(QStringLiteral("leer"), QString());
  EXPECT_TRUE(SessionId.isEmpty());
  EXPECT_TRUE(inAccountView());
  EXPECT_TRUE(form->WebBrowser2->url().toString().endsWith("-session=zivazedo:"));
}

TEST_F(LoginTest, FormInsideATableIsFound) {
  // The form element sits between table and tr, and the hidden sid field inside it must still be
  // found.
  portal.setLoginPage("tab",
                      "<html><body><table><form action=\"/x\"><tr><td>"
                      "<input type=\"hidden\" name=\"sid\" value=\"T-9\"></td></tr></form>"
                      "</table></body></html>");
  login(QStringLiteral("tab"), QStringLiteral("x"));
  EXPECT_EQ(SessionId, "T-9");
}

TEST_F(LoginTest, ASecondLoginAfterEinloggenReplacesTheSession) {
  portal.setLoginPage("anna", TestPortal::sidPage("S-A"));
  portal.setLoginPage("bert", TestPortal::sidPage("S-B"));
  login(QStringLiteral("anna"), QStringLiteral("1"));
  ASSERT_EQ(SessionId, "S-A");
  // "Einloggen" returns to the login view but keeps the session. A path typed after it is cleared
  // by the next successful login.
  form->E1Click();
  form->Edit1->setText(QStringLiteral("/kept.pdf"));
  EXPECT_EQ(SessionId, "S-A");
  login(QStringLiteral("bert"), QStringLiteral("2"));
  EXPECT_EQ(SessionId, "S-B");
  EXPECT_TRUE(inAccountView());
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  EXPECT_FALSE(form->JvGIFAnimator2->isVisibleTo(form.get()));  // hidden since "Einloggen"
  EXPECT_EQ(form->WebBrowser2->url().toString(), accountAddress("S-B"));
}

TEST_F(LoginTest, TabsSwitchViewsAndTheAccountTabReloadsThePage) {
  portal.setLoginPage("anna", TestPortal::sidPage("S-T"));
  login(QStringLiteral("anna"), QStringLiteral("1"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return portal.count("/bewerber/upload_konto.lasso") >= 1; }, 10000));

  // Label10 switches to the upload view. Each click on Label15 requests the account page again,
  // even when the account view is already showing; hence before + 1 and then before + 2.
  QTest::mouseClick(form->Label10, Qt::LeftButton);
  EXPECT_EQ(form->statusText(), "Dokumenten-Upload");
  EXPECT_TRUE(form->JvItemsPanel2->isVisible());
  EXPECT_FALSE(form->JvItemsPanel1->isVisible());

  const int before = portal.count("/bewerber/upload_konto.lasso");
  QTest::mouseClick(form->Label15, Qt::LeftButton);
  EXPECT_EQ(form->statusText(), "Konto-Informationen");
  EXPECT_TRUE(inAccountView());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return portal.count("/bewerber/upload_konto.lasso") >= before + 1; }, 10000));
  QTest::mouseClick(form->Label15, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return portal.count("/bewerber/upload_konto.lasso") >= before + 2; }, 10000));
  EXPECT_EQ(form->WebBrowser2->url().toString(), accountAddress("S-T"));
}

// The tabs switch by keyboard as in any tab bar (with two tabs, forward and
// back are the same), only once signed in, and the focus goes into the view.
TEST_F(LoginTest, TabsSwitchByKeyboardOnceSignedIn) {
  struct Keys {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  // Four key pairs, and each must switch the tabs.
  const Keys keys[] = {{Qt::Key_Tab, Qt::ControlModifier},
                       {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
                       {Qt::Key_PageDown, Qt::ControlModifier},
                       {Qt::Key_PageUp, Qt::ControlModifier}};
  // Key events go to the active window, so the form is activated and the test waits for that
  // before sending any keys.
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
  // With the focus in the user-name field, the loop shows that before a login the keys neither
  // switch a view nor move the focus.
  form->Edit3->setFocus();
  for (const Keys& k : keys) {
    QTest::keyClick(form.get(), k.key, k.modifiers);
    EXPECT_FALSE(form->JvItemsPanel1->isVisible() || form->JvItemsPanel2->isVisible())
        << "a view switched before the login, key " << k.key;
    EXPECT_TRUE(form->Edit3->hasFocus());
  }

  portal.setLoginPage("anna", TestPortal::sidPage("S-K"));
  login(QStringLiteral("anna"), QStringLiteral("1"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return portal.count("/bewerber/upload_konto.lasso") >= 1; }, 10000));
  ASSERT_TRUE(inAccountView());
  for (const Keys& k : keys) {
    // Sent to whichever widget has the focus, because after the login the focus is inside the
    // views. The first press goes to the upload view with the focus on Edit2; the second returns
    // to the account view, reloads the page and puts the focus inside WebBrowser2.
    QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
    EXPECT_EQ(form->statusText(), "Dokumenten-Upload") << "key " << k.key;
    EXPECT_TRUE(form->JvItemsPanel2->isVisible() && !form->JvItemsPanel1->isVisible());
    EXPECT_TRUE(form->Edit2->hasFocus()) << "key " << k.key;

    const int before = portal.count("/bewerber/upload_konto.lasso");
    QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
    EXPECT_EQ(form->statusText(), "Konto-Informationen") << "key " << k.key;
    EXPECT_TRUE(inAccountView());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return portal.count("/bewerber/upload_konto.lasso") >= before + 1; }, 10000));
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus != nullptr && form->WebBrowser2->isAncestorOf(focus)) << "key " << k.key;
  }
}

// Where the second click lands, and whether the second login succeeds.
using SupersededCase = std::tuple<BusyWhile, bool>;

// The login fixture plus a parameter: where the second click lands, and whether the second login
// succeeds.
class SupersededLoginTest : public LoginTest,
                            public ::testing::WithParamInterface<SupersededCase> {};

// A second click on "Login" while the first still waits for its page (held by
// the portal) or reads its field (behind the page's busy script): the first
// ends quietly, and only the second's outcome shows.
TEST_P(SupersededLoginTest, OnlyTheLatestClickDecides) {
  const auto [busyWhile, secondSucceeds] = GetParam();
  const std::string firstForm =
      "<form action=\"/x\"><input type=\"hidden\" name=\"sid\" value=\"S-ERST\"></form>";
  // Load: the portal holds the first login page's answer until it is released. Read: the page
  // arrives at once, but a busy script delays reading its field for 2000 ms.
  if (busyWhile == BusyWhile::Load) {
    portal.setLoginPage("erst", "<html><body>" + firstForm + "</body></html>");
    portal.holdLoginPages();
  } else {
    portal.setLoginPage("erst", busyPage(firstForm, 2000));
  }
  portal.setLoginPage("zweit", secondSucceeds ? TestPortal::sidPage("S-ZWEIT")
                                              : "<html><body>falsch</body></html>");
  MessageBoxWatcher boxes;

  // The second click comes 300 ms into the first one's wait or read; the first
  // click must still be running then.
  bool firstStillRunning = false;
  // Fires once the condition holds and 300 ms have passed. For Load the condition is that the
  // portal holds a login request; for Read it is that WebBrowser1's ReadyState() returns 4.
  DuringBusyScript second(
      [&] {
        return busyWhile == BusyWhile::Load ? portal.heldLoginRequests() >= 1
                                            : form->WebBrowser1->ReadyState() == 4;
      },
      300,
      [&] {
        // An empty status and no box mean the first click has not yet shown any outcome.
        firstStillRunning = form->statusText().isEmpty() && boxes.count() == 0;
        // The first request is answered now, but its navigation has already
        // been replaced by the second's when the answer arrives.
        portal.releaseLoginPages();
        login(QStringLiteral("zweit"), QStringLiteral("2"));
      });

  login(QStringLiteral("erst"), QStringLiteral("1"));
  // Releases held pages in case the second click never came, so no request stays held. In the Read
  // case nothing was held.
  portal.releaseLoginPages();

  // acted() shows the condition was met and the second click was made.
  ASSERT_TRUE(second.acted());
  ASSERT_TRUE(firstStillRunning) << "the first click ended before the second came";
  if (secondSucceeds) {
    // The text of front() is only built when the expectation fails, that is, when at least one box
    // exists.
    EXPECT_EQ(boxes.count(), 0) << boxes.seen().front().text.toStdString();
    EXPECT_EQ(SessionId.toStdString(), "S-ZWEIT");
    EXPECT_TRUE(inAccountView());
    EXPECT_EQ(form->statusText().toStdString(), "Konto-Informationen");
    EXPECT_EQ(form->WebBrowser2->url().toString().toStdString(),
              accountAddress("S-ZWEIT").toStdString());
    for (QWidget* w :
         std::initializer_list<QWidget*>{form->Label10, form->Label15, form->Edit1, form->Edit2,
                                         form->Button5, form->Button2, form->Button3}) {
      EXPECT_FALSE(w->isHidden()) << w->metaObject()->className();
    }
    EXPECT_TRUE(form->Button4->isHidden());
    EXPECT_TRUE(form->Edit3->isHidden());
  } else {
    // Exactly one box: the first click, though it was answered, must report nothing of its own.
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.seen()[0].text.toStdString(), "Fehler beim Einloggen!");
    EXPECT_EQ(SessionId.toStdString(), "old-session");
    EXPECT_FALSE(form->JvItemsPanel1->isVisible());
    EXPECT_EQ(form->statusText().toStdString(), "Fehler beim Einloggen!");
    EXPECT_TRUE(form->Button4->isVisible());
    EXPECT_TRUE(form->Label10->isHidden());
  }
}

// Four cases: Read or Load, each followed by success or failure, named for example
// "DuringTheWaitThenFailure".
INSTANTIATE_TEST_SUITE_P(Clicks, SupersededLoginTest,
                         ::testing::Combine(::testing::Values(BusyWhile::Read, BusyWhile::Load),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<SupersededCase>& info) {
                           return std::string(std::get<0>(info.param) == BusyWhile::Read
                                                  ? "DuringTheRead"
                                                  : "DuringTheWait") +
                                  (std::get<1>(info.param) ? "ThenSuccess" : "ThenFailure");
                         });

}  // namespace
