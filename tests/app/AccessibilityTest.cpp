// Keyboard and screen-reader use of the four windows: every control a user
// can meet has an accessible name, Tab walks the fields in the layout's order,
// and Space presses the focused button.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Accessibility.h"
#include "DocumentView.h"
#include "OpenUrlRecorder.h"
#include "PictureBox.h"
#include "PlainPanel.h"
#include "PortalAddresses.h"
#include "TLabel.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "WindowAccessibility.h"
#include "upload.h"

namespace {

const QString kBase = QStringLiteral("http://portal.test");

// What a screen reader announces for w.
QString spokenName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

std::string describe(const QWidget* w) {
  const QRect g = w->geometry();
  return QStringLiteral("%1 at %2,%3 %4x%5 in %6")
      .arg(QString::fromLatin1(w->metaObject()->className()))
      .arg(g.x())
      .arg(g.y())
      .arg(g.width())
      .arg(g.height())
      .arg(QString::fromLatin1(w->parentWidget()->metaObject()->className()))
      .toStdString();
}

// Controls a user can reach or click: focusable or hand-cursor widgets,
// pictures and document views of the window itself (not of its dialogs).
std::vector<QWidget*> controlsOf(QWidget* window) {
  std::vector<QWidget*> controls;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window) continue;
    const bool control =
        (w->focusPolicy() & Qt::TabFocus) != 0 || w->cursor().shape() == Qt::PointingHandCursor ||
        qobject_cast<PictureBox*>(w) != nullptr || qobject_cast<DocumentView*>(w) != nullptr;
    if (control) controls.push_back(w);
  }
  return controls;
}

// The four windows with their names applied; `hidden` lists what the user
// never sees (the views that only fetch pages), `prepare` brings a window
// into the state in which its last controls appear.
struct WindowCase {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
  std::function<std::vector<QWidget*>(QWidget*)> hidden;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<QWidget> makeMain() {
  auto form = std::make_unique<TForm1>(kBase);
  applyAccessibleNames(*form);
  return form;
}

class AccessibleNamesTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(AccessibleNamesTest, EveryControlHasAName) {
  std::unique_ptr<QWidget> window = GetParam().make();
  const std::vector<QWidget*> hidden = GetParam().hidden(window.get());
  const std::vector<QWidget*> controls = controlsOf(window.get());
  ASSERT_FALSE(controls.empty());
  for (QWidget* w : controls) {
    if (std::find(hidden.begin(), hidden.end(), w) != hidden.end()) continue;
    EXPECT_FALSE(spokenName(w).trimmed().isEmpty()) << describe(w) << " has no accessible name";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, AccessibleNamesTest,
    ::testing::Values(
        WindowCase{
            "Main", makeMain,
            [](QWidget* w) { return std::vector<QWidget*>{static_cast<TForm1*>(w)->WebBrowser1}; }},
        WindowCase{"Info",
                   [] {
                     auto form = std::make_unique<TForm2>();
                     applyAccessibleNames(*form);
                     return std::unique_ptr<QWidget>(std::move(form));
                   },
                   [](QWidget*) { return std::vector<QWidget*>{}; }},
        WindowCase{"Help",
                   [] {
                     auto form = std::make_unique<TForm3>();
                     applyAccessibleNames(*form);
                     return std::unique_ptr<QWidget>(std::move(form));
                   },
                   [](QWidget*) { return std::vector<QWidget*>{}; }},
        WindowCase{"Update",
                   [] {
                     auto form = std::make_unique<TForm4>(kBase);
                     applyAccessibleNames(*form);
                     // The download offer gets its caption before it is shown.
                     form->Button2->setText(
                         QStringLiteral("Version 1.03 ist verfügbar hier downloaden"));
                     return std::unique_ptr<QWidget>(std::move(form));
                   },
                   [](QWidget* w) {
                     return std::vector<QWidget*>{static_cast<TForm4*>(w)->WebBrowser1};
                   }}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// The names themselves: fields after their labels, look-alike buttons after
// their rows, pictures after their labels or tooltips.
TEST(AccessibleNames, MainWindowControlsSayWhatTheyAre) {
  TForm1 form(kBase);
  applyAccessibleNames(form);
  const std::vector<std::pair<QWidget*, QString>> expected = {
      {form.Edit3, QStringLiteral("Benutzername")},
      {form.MaskEdit1, QStringLiteral("Passwort")},
      {form.Button4, QStringLiteral("Login")},
      {form.Edit2, QStringLiteral("Foto")},
      {form.Edit1, QStringLiteral("PDF")},
      {form.Button2, QStringLiteral("Foto: Durchsuchen...")},
      {form.Button3, QStringLiteral("PDF: Durchsuchen...")},
      {form.Button5, QStringLiteral("Dokumente übertragen")},
      {form.UploadStop, QStringLiteral("Hochladen abbrechen")},
      {form.Image3, QStringLiteral("portal.test")},
      {form.JvThumbImage1, QStringLiteral("Vorschau Detail")},
      {form.JvThumbImage2, QStringLiteral("Vorschau Liste")},
      {form.WebBrowser2, QStringLiteral("Konto-Informationen")},
  };
  for (const auto& [control, name] : expected) {
    EXPECT_EQ(spokenName(control), name) << describe(control);
  }
  // A tooltip that says more than the name reaches the user as the
  // description; one that repeats it is not read out twice.
  EXPECT_EQ(form.MaskEdit1->accessibleDescription(), QStringLiteral("Kennwort"));
  EXPECT_TRUE(form.Edit3->accessibleDescription().isEmpty());
  EXPECT_EQ(form.Button4->accessibleDescription(), QStringLiteral("Einloggen"));
  // The password is never read out.
  form.MaskEdit1->setText(QStringLiteral("geheim"));
  QAccessibleInterface* password = QAccessible::queryAccessibleInterface(form.MaskEdit1);
  ASSERT_NE(password, nullptr);
  EXPECT_FALSE(password->text(QAccessible::Value).contains(QStringLiteral("geheim")));
}

TEST(AccessibleNames, UpdateButtonNameFollowsItsCaption) {
  TForm4 form(kBase);
  applyAccessibleNames(form);
  form.Button2->setText(QStringLiteral("Version 1.01 ist verfügbar hier downloaden"));
  EXPECT_EQ(spokenName(form.Button2), QStringLiteral("Version 1.01 ist verfügbar hier downloaden"));
}

TEST(AccessibleNames, HelpBannerNamedAfterTheSentenceAboveIt) {
  TForm3 form;
  applyAccessibleNames(form);
  EXPECT_EQ(
      spokenName(form.Image1),
      QStringLiteral("Haben Sie noch kein Konto auf Zivazedo, dann können Sie sich hier anmelden"));
}

// Shows window, makes it active and focuses first; false if that fails.
bool focusIn(QWidget* window, QWidget* first) {
  window->show();
  QApplication::setActiveWindow(window);
  if (!QTest::qWaitForWindowActive(window, 5000)) return false;
  first->setFocus(Qt::TabFocusReason);
  return QTest::qWaitFor([first] { return first->hasFocus(); }, 5000);
}

// The upload view as a successful login leaves it.
std::unique_ptr<TForm1> uploadViewAsLoginLeavesIt() {
  auto form = std::make_unique<TForm1>(kBase);
  applyAccessibleNames(*form);
  for (QWidget* w : {static_cast<QWidget*>(form->Edit3), static_cast<QWidget*>(form->MaskEdit1),
                     static_cast<QWidget*>(form->Button4)}) {
    w->hide();
  }
  form->JvItemsPanel2->show();
  return form;
}

struct TabCase {
  const char* name;
  // The window, and the chain of controls Tab walks through in order.
  std::function<std::pair<std::unique_ptr<QWidget>, std::vector<QWidget*>>()> make;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class TabOrderTest : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabOrderTest, TabWalksTheLayoutOrder) {
  auto [window, chain] = GetParam().make();
  ASSERT_TRUE(focusIn(window.get(), chain.front()));
  for (std::size_t i = 1; i < chain.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), chain[i])
        << "step " << i << ": focus on "
        << (QApplication::focusWidget() != nullptr ? describe(QApplication::focusWidget())
                                                   : std::string("nothing"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, TabOrderTest,
    ::testing::Values(
        TabCase{"Login",
                [] {
                  auto form = std::make_unique<TForm1>(kBase);
                  applyAccessibleNames(*form);
                  std::vector<QWidget*> chain{form->Edit3, form->MaskEdit1, form->Button4};
                  return std::make_pair(std::unique_ptr<QWidget>(std::move(form)), chain);
                }},
        TabCase{"Upload",
                [] {
                  auto form = uploadViewAsLoginLeavesIt();
                  std::vector<QWidget*> chain{form->Edit2, form->Edit1, form->Button3,
                                              form->Button2, form->Button5};
                  for (QWidget* w : chain) w->show();
                  return std::make_pair(std::unique_ptr<QWidget>(std::move(form)), chain);
                }},
        TabCase{"UploadRunning",
                [] {
                  auto form = uploadViewAsLoginLeavesIt();
                  // While an upload runs its button is disabled and "Abbrechen" shown.
                  std::vector<QWidget*> chain{form->Edit2, form->Edit1, form->Button3,
                                              form->Button2, form->UploadStop};
                  for (QWidget* w : chain) w->show();
                  form->Button5->show();
                  form->Button5->setEnabled(false);
                  return std::make_pair(std::unique_ptr<QWidget>(std::move(form)), chain);
                }},
        TabCase{"Update",
                [] {
                  auto form = std::make_unique<TForm4>(kBase);
                  applyAccessibleNames(*form);
                  form->Button2->setText(
                      QStringLiteral("Version 1.03 ist verfügbar hier downloaden"));
                  form->Button2->show();
                  std::vector<QWidget*> chain{form->Button1, form->Button2};
                  return std::make_pair(std::unique_ptr<QWidget>(std::move(form)), chain);
                }}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return info.param.name; });

struct FetchViewCase {
  const char* name;
  // The window, its fetch-only view, and the control to press Tab on.
  std::function<std::tuple<std::unique_ptr<QWidget>, DocumentView*, QWidget*>()> make;
};

void PrintTo(const FetchViewCase& c, std::ostream* os) { *os << c.name; }

class FetchViewFocusTest : public ::testing::TestWithParam<FetchViewCase> {};

// Once the view that only fetches pages has loaded one, Tab must still go
// round the window's own controls, and the view must still read its page.
TEST_P(FetchViewFocusTest, NeitherTabNorScreenReaderEntersTheViewAndItStillReads) {
  auto [window, view, start] = GetParam().make();
  ASSERT_TRUE(focusIn(window.get(), start));
  view->Navigate(QStringLiteral("data:text/html,<form><input name=version value=1.03></form>"));
  ASSERT_TRUE(view->WaitUntilComplete());
  EXPECT_EQ(view->ReadField(QStringLiteral("version")), QStringLiteral("1.03"));
  // No web view is made for it, so a screen reader finds nothing inside it.
  EXPECT_TRUE(view->findChildren<QWidget*>().isEmpty());
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->childCount(), 0);
  EXPECT_TRUE(iface->state().invisible);

  start->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_FALSE(focus == view || view->isAncestorOf(focus))
        << "Tab " << i + 1 << " went into the fetch view: " << describe(focus);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FetchViewFocusTest,
    ::testing::Values(FetchViewCase{"Login",
                                    [] {
                                      auto form = std::make_unique<TForm1>(kBase);
                                      applyAccessibleNames(*form);
                                      DocumentView* view = form->WebBrowser1;
                                      QWidget* start = form->Button4;
                                      return std::make_tuple(
                                          std::unique_ptr<QWidget>(std::move(form)), view, start);
                                    }},
                      FetchViewCase{"Update",
                                    [] {
                                      auto form = std::make_unique<TForm4>(kBase);
                                      applyAccessibleNames(*form);
                                      DocumentView* view = form->WebBrowser1;
                                      QWidget* start = form->Button1;
                                      return std::make_tuple(
                                          std::unique_ptr<QWidget>(std::move(form)), view, start);
                                    }}),
    [](const ::testing::TestParamInfo<FetchViewCase>& info) { return info.param.name; });

// The controls that act on a click without being buttons reach a screen
// reader with their role and a press action that does what the click does,
// and only while they are shown.
TEST(AccessibleNames, TabsAndLinksArePressable) {
  OpenUrlRecorder opened;
  TForm1 form(kBase);
  applyAccessibleNames(form);
  TForm2 info;
  applyAccessibleNames(info);
  TForm3 help;
  applyAccessibleNames(help);
  form.show();
  info.show();
  help.show();
  struct Pressable {
    QWidget* control;
    QAccessible::Role role;
    QString name;
  };
  const Pressable pressables[] = {
      {form.Label10, QAccessible::PageTab, QStringLiteral("Dokumenten-Upload")},
      {form.Label15, QAccessible::PageTab, QStringLiteral("Konto-Informationen")},
      {form.Label14, QAccessible::Link, QStringLiteral("Melden Sie sich hier an")},
      {form.Image3, QAccessible::Link, QStringLiteral("portal.test")},
      {info.Label2, QAccessible::Link, info.Label2->text()},
      {info.Image1, QAccessible::Link, QStringLiteral("Vozodevu")},
      {help.Image1, QAccessible::Link, spokenName(help.Image1)},
  };
  for (const Pressable& p : pressables) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(p.control);
    ASSERT_NE(iface, nullptr) << describe(p.control);
    EXPECT_EQ(iface->role(), p.role) << describe(p.control);
    EXPECT_EQ(iface->text(QAccessible::Name), p.name) << describe(p.control);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr) << describe(p.control);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << describe(p.control);
  }

  auto press = [](QWidget* control) {
    QAccessible::queryAccessibleInterface(control)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
  };
  // Before the login the tabs are hidden: a press does nothing.
  press(form.Label10);
  EXPECT_TRUE(form.statusText().isEmpty());
  EXPECT_FALSE(form.JvItemsPanel2->isVisible());
  form.Label10->show();
  press(form.Label10);
  EXPECT_EQ(form.statusText(), QStringLiteral("Dokumenten-Upload"));
  EXPECT_TRUE(form.JvItemsPanel2->isVisible());

  form.Label14->show();
  for (QWidget* link : std::initializer_list<QWidget*>{form.Label14, form.Image3, info.Label2,
                                                       info.Image1, help.Image1}) {
    press(link);
  }
  auto address = [](const std::string& a) { return QString::fromStdString(a); };
  const std::string base = kBase.toStdString();
  EXPECT_EQ(
      opened.urls,
      QStringList({address(zivazedo::SignUpAddress(base)), address(zivazedo::HomeAddress(base)),
                   address(zivazedo::MakerAddress()), address(zivazedo::MakerAddress()),
                   address(zivazedo::SignUpAddress(zivazedo::PortalBase()))}));
}

TEST(Keyboard, SpaceOnTheFocusedLoginButtonClicksIt) {
  TForm1 form(kBase);
  // Only the click is of interest here, not the login it would start.
  QObject::disconnect(form.Button4, &QPushButton::clicked, &form, nullptr);
  QSignalSpy clicked(form.Button4, &QPushButton::clicked);
  ASSERT_TRUE(focusIn(&form, form.Button4));

  QTest::keyClick(form.Button4, Qt::Key_Space);

  EXPECT_EQ(clicked.count(), 1);
}

TEST(Keyboard, SpaceOnOkClosesTheInfoWindow) {
  TForm2 form;
  ASSERT_TRUE(focusIn(&form, form.Button1));

  QTest::keyClick(form.Button1, Qt::Key_Space);

  EXPECT_FALSE(form.isVisible());
}

}  // namespace
