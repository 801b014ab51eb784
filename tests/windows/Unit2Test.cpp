// The Info window: the logo fitted into its box, the two links to the maker's
// site, the hover colours of the host name, and "OK".
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <ostream>

#include "HidingChecks.h"
#include "OpenUrlRecorder.h"
#include "PictureBox.h"
#include "PortalAddresses.h"
#include "TLabel.h"
#include "Unit2.h"

namespace {

class InfoWindowTest : public ::testing::Test {
 protected:
  // Each test starts with the window shown, so geometry, visibility and hover behave as on screen.
  void SetUp() override { form.show(); }
  TForm2 form;
};

TEST_F(InfoWindowTest, LogoScaledDownAndCentredInItsBox) {
  ASSERT_TRUE(form.Image1->hasPicture());
  // The picture is drawn 201 by 201, 12 px in from the box's left edge and at its top.
  EXPECT_EQ(form.Image1->pictureRect(), QRect(12, 0, 201, 201));
}

struct LinkCase {
  const char* name;
  // The control is chosen from the test's own form, which exists only once the fixture is built.
  std::function<QWidget*(TForm2&)> control;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class InfoLinkTest : public InfoWindowTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(InfoLinkTest, ClickOpensMakerSite) {
  OpenUrlRecorder opened;
  QWidget* control = GetParam().control(form);

  QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());

  // Exactly one address is opened, and it is the maker's site.
  EXPECT_EQ(opened.urls, QStringList{QString::fromStdString(zivazedo::MakerAddress())});
  EXPECT_EQ(control->cursor().shape(), Qt::PointingHandCursor);
}

INSTANTIATE_TEST_SUITE_P(
    Links, InfoLinkTest,
    ::testing::Values(LinkCase{"Logo", [](TForm2& f) { return f.Image1; }},
                      LinkCase{"HostName", [](TForm2& f) { return f.Label2; }}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST_F(InfoWindowTest, HostNameIsMakerSiteWithoutScheme) {
  EXPECT_EQ(form.Label2->text(), QString::fromStdString(zivazedo::MakerHostName()));
  EXPECT_FALSE(form.Label2->text().startsWith(QStringLiteral("http")));
}

// What the user sees behind the host name: the label's own fill, or the
// window's colour when it has none.
QColor backgroundBehind(const TLabel* label, const QWidget* window) {
  // The label's palette counts only when it fills its own background; otherwise the window shows
  // through.
  return label->autoFillBackground() ? label->palette().color(QPalette::Window)
                                     : window->palette().color(QPalette::Window);
}

TEST_F(InfoWindowTest, HostNameTurnsRedUnderMouseAndBackAfter) {
  const QColor windowColour = form.palette().color(QPalette::Window);
  // Without this check a window that is already red would let the hover test pass without any
  // change.
  ASSERT_NE(windowColour, QColor(Qt::red));
  const QPointF inside(form.Label2->rect().center());

  // The enter event is sent straight to the label, so the real mouse pointer plays no part.
  QEnterEvent enter(inside, form.Label2->mapTo(&form, inside), form.Label2->mapToGlobal(inside));
  QApplication::sendEvent(form.Label2, &enter);
  EXPECT_EQ(backgroundBehind(form.Label2, &form), QColor(Qt::red));

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form.Label2, &leave);
  EXPECT_EQ(backgroundBehind(form.Label2, &form), windowColour);
}

TEST_F(InfoWindowTest, OkHidesWindowWhichCanBeShownAgain) {
  expectOkHidesAndWindowShowsAgain(form, form.Button1);
}

}  // namespace
