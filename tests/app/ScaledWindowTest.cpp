// The windows on a screen scaled to 200 %: every picture they draw is drawn
// from its pixels at that scale (the header, the busy animation, the maker's
// logo, the sign-up banner, the photo previews), and the icon has a drawing
// for each size a title or task bar asks for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>

#include "BorderedPanel.h"
#include "DialogDriver.h"
#include "GifAnimator.h"
#include "PictureBox.h"
#include "TLabel.h"
#include "TestFiles.h"
#include "TestPictures.h"
#include "Unit2.h"
#include "Unit3.h"
#include "upload.h"

namespace {

// Qt reads the scale when the application starts, so it is set before the
// test main creates it.
const bool kScreenAt200Percent = setenv("QT_SCALE_FACTOR", "2", 1) == 0;

const QString kBase = QStringLiteral("http://portal.test");

// 2 x 2 blocks of screen pixels, on even coordinates, whose four pixels are
// not all alike. A picture drawn for 100 % and doubled has none: each of its
// pixels becomes one flat block.
int blocksWithDetail(const QImage& shot) {
  int count = 0;
  for (int y = 0; y + 1 < shot.height(); y += 2) {
    for (int x = 0; x + 1 < shot.width(); x += 2) {
      const QRgb p = shot.pixel(x, y);
      if (shot.pixel(x + 1, y) != p || shot.pixel(x, y + 1) != p || shot.pixel(x + 1, y + 1) != p)
        ++count;
    }
  }
  return count;
}

class ScaledScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kScreenAt200Percent);
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
  }
};

// A picture on the screen, as its window shows it.
struct SharpCase {
  const char* name;
  std::function<QImage()> shoot;
  // Blocks with detail the drawing must show at least: about a third of
  // what the pictures drawn at twice the size give (none when doubled).
  int minBlocks;
};

void PrintTo(const SharpCase& c, std::ostream* os) { *os << c.name; }

class SharpPictureTest : public ScaledScreenTest,
                         public ::testing::WithParamInterface<SharpCase> {};

TEST_P(SharpPictureTest, HasDetailInsideEveryDoubledPixel) {
  const QImage shot = GetParam().shoot();
  ASSERT_EQ(shot.devicePixelRatio(), 2.0);
  EXPECT_GE(blocksWithDetail(shot), GetParam().minBlocks)
      << "in " << shot.width() << " x " << shot.height() << " screen pixels";
}

// The part of the header that is seen: the mark and the portal's name.
QImage header() {
  TForm1 form(kBase);
  form.show();
  return form.Image3->grab(QRect(0, 0, 176, 60)).toImage();
}

QImage busyAnimation() {
  TForm1 form(kBase);
  form.show();
  return form.JvGIFAnimator2->grab().toImage();
}

QImage makerLogo() {
  TForm2 form;
  form.show();
  return form.Image1->grab(form.Image1->pictureRect()).toImage();
}

QImage signUpBanner() {
  TForm3 form;
  form.show();
  return form.Image1->grab(form.Image1->pictureRect()).toImage();
}

INSTANTIATE_TEST_SUITE_P(Pictures, SharpPictureTest,
                         ::testing::Values(SharpCase{"header", header, 1300},
                                           SharpCase{"busy_animation", busyAnimation, 70},
                                           SharpCase{"maker_logo", makerLogo, 1800},
                                           SharpCase{"signup_banner", signUpBanner, 850}),
                         [](const auto& info) { return std::string(info.param.name); });

// The photo preview is decoded for the screen's pixels: stripes four photo
// pixels wide, a quarter of their size in the box, come out as single screen
// columns, black and white in turn. Decoded for the box's logical size, each
// column would be the grey of a whole stripe pair.
TEST_F(ScaledScreenTest, PhotoPreviewShowsTheScreensResolution) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TestFiles dir;
  QImage photo = testpictures::filled(1352, 1400, Qt::black);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 4; x < photo.width(); x += 8)
      for (int i = 0; i < 4; ++i) photo.setPixel(x + i, y, qRgb(255, 255, 255));
  const QString path = dir.write("streifen.jpg", testpictures::encode(photo, "JPG", 100));

  TForm1 form(kBase);
  form.show();
  form.Label10Click();  // the upload view, as after a login
  for (QWidget* w : std::initializer_list<QWidget*>{form.Edit2, form.Button2, form.Panel1})
    w->show();
  DialogDriver dialogs;
  dialogs.then(DialogDriver::choose(path));
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  QLocale::setDefault(QLocale::system());
  ASSERT_EQ(form.Edit2->text(), path);
  ASSERT_EQ(form.JvThumbImage1->pictureRect(), QRect(0, 0, 169, 175));

  const QImage shot = form.JvThumbImage1->grab().toImage();
  ASSERT_EQ(shot.width(), 338);
  int alternating = 0;
  for (int x = 0; x + 1 < shot.width(); ++x) {
    if (std::abs(qGray(shot.pixel(x, 175)) - qGray(shot.pixel(x + 1, 175))) > 100) ++alternating;
  }
  EXPECT_GE(alternating, 300) << "of " << shot.width() - 1 << " neighbouring columns";
}

// A title bar at 200 % asks for the 16 x 16 icon in 32 x 32 screen pixels:
// it gets the 32 drawing itself, not a smaller one enlarged or a larger one
// shrunk.
struct IconCase {
  const char* name;
  int logical;
  const char* file;
};

void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }

class ScaledIconTest : public ScaledScreenTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(ScaledIconTest, EachSizeHasItsOwnDrawing) {
  const IconCase& c = GetParam();
  TForm1 form(kBase);
  const QImage drawn =
      QImage(QString::fromLatin1(c.file)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ASSERT_FALSE(drawn.isNull()) << c.file;
  const QImage shown = form.windowIcon()
                           .pixmap(QSize(c.logical, c.logical))
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(shown.size(), drawn.size());
  EXPECT_TRUE(shown == drawn);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScaledIconTest,
                         ::testing::Values(IconCase{"title_bar_16", 16, ":/images/icon32.png"},
                                           IconCase{"task_bar_32", 32, ":/images/icon64.png"},
                                           IconCase{"task_bar_48", 48, ":/images/icon96.png"},
                                           IconCase{"switcher_128", 128, ":/images/icon256.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
