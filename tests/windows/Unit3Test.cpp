// The Help window: the banner at its natural size, its link to the sign-up
// page, and "OK".
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPushButton>
#include <QTest>

#include "HidingChecks.h"
#include "OpenUrlRecorder.h"
#include "PictureBox.h"
#include "PortalAddresses.h"
#include "TLabel.h"
#include "Unit3.h"

namespace {

class HelpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { form.show(); }
  TForm3 form;
};

// Each line of text ends inside the window, however wide the stand-in font.
TEST_F(HelpWindowTest, TextLinesFitIntoWindow) {
  for (const TLabel* label : {form.Label1, form.Label2, form.Label3}) {
    const int right = label->x() + QFontMetrics(label->font()).horizontalAdvance(label->text());
    EXPECT_LE(right, form.width()) << label->text().toStdString();
    EXPECT_LE(label->geometry().right() + 1, form.width()) << label->text().toStdString();
  }
}

TEST_F(HelpWindowTest, BannerDrawnAtNaturalSizeFromTopLeft) {
  ASSERT_TRUE(form.Image1->hasPicture());
  EXPECT_EQ(form.Image1->pictureRect(), QRect(0, 0, 175, 41));
}

TEST_F(HelpWindowTest, BannerClickOpensSignUpPage) {
  OpenUrlRecorder opened;
  QTest::mouseClick(form.Image1, Qt::LeftButton, {}, QPoint(20, 20));

  EXPECT_EQ(opened.urls,
            QStringList{QString::fromStdString(zivazedo::SignUpAddress(zivazedo::PortalBase()))});
}

TEST_F(HelpWindowTest, OkHidesWindowWhichCanBeShownAgain) {
  expectOkHidesAndWindowShowsAgain(form, form.Button1);
}

}  // namespace
