// The picture box: where a picture lands, that it shrinks but never grows,
// that it paints nothing beyond the picture, and its click.
#include <gtest/gtest.h>

#include <ostream>

#include <QSignalSpy>
#include <QTest>

#include "PictureBox.h"
#include "PictureLoading.h"
#include "PlainPanel.h"
#include "TestFiles.h"
#include "TestPictures.h"

using testpictures::encode;
using testpictures::filled;

namespace {

struct PlaceCase {
  const char* name;
  QSize box;
  QSize picture;
  bool centered;
  QRect expected;
  qreal pictureRatio = 1.0;  // device pixel ratio the picture is marked with
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PictureRectTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PictureRectTest, PlacesThePicture) {
  const PlaceCase& c = GetParam();
  PictureBox box;
  box.resize(c.box);
  box.setCentered(c.centered);
  QImage picture = filled(c.picture.width(), c.picture.height(), Qt::red);
  picture.setDevicePixelRatio(c.pictureRatio);
  box.setPicture(picture);
  EXPECT_EQ(box.pictureRect(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, PictureRectTest,
    ::testing::Values(
        // The maker's logo in the Info window, and the photo previews.
        PlaceCase{"square_600_into_201", {201, 201}, {600, 600}, false, {0, 0, 201, 201}},
        PlaceCase{"square_600_centred_in_225x201", {225, 201}, {600, 600}, true, {12, 0, 201, 201}},
        PlaceCase{"small_not_enlarged", {201, 201}, {50, 30}, false, {0, 0, 50, 30}},
        PlaceCase{"exact_fit_unchanged", {169, 175}, {169, 175}, false, {0, 0, 169, 175}},
        PlaceCase{"wide_keeps_aspect_top_left", {169, 175}, {4000, 3000}, false, {0, 0, 169, 126}},
        PlaceCase{"tall_keeps_aspect_top_left", {169, 175}, {300, 600}, false, {0, 0, 87, 175}},
        PlaceCase{"only_width_too_large", {81, 81}, {162, 40}, false, {0, 0, 81, 20}},
        PlaceCase{"only_height_too_large", {81, 81}, {40, 162}, false, {0, 0, 20, 81}},
        PlaceCase{"banner_at_natural_size", {185, 49}, {175, 41}, false, {0, 0, 175, 41}},
        PlaceCase{"small_centred", {185, 49}, {175, 41}, true, {5, 4, 175, 41}},
        PlaceCase{"wide_centred_vertically", {100, 100}, {400, 100}, true, {0, 37, 100, 25}},
        PlaceCase{"empty_box_draws_nothing", {0, 0}, {600, 600}, false, {}},
        // Drawn at twice the size: the room of the picture itself.
        PlaceCase{"double_size_header", {601, 88}, {1202, 176}, false, {0, 0, 601, 88}, 2.0},
        PlaceCase{"double_size_banner_centred", {185, 49}, {350, 82}, true, {5, 4, 175, 41}, 2.0},
        PlaceCase{"double_size_scaled_down", {81, 81}, {400, 200}, false, {0, 0, 81, 40}, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureBoxTest, WithoutPictureThereIsNothingToDraw) {
  PictureBox box;
  box.resize(81, 81);
  EXPECT_FALSE(box.hasPicture());
  EXPECT_TRUE(box.pictureRect().isEmpty());
  box.setPicture(filled(10, 10, Qt::red));
  EXPECT_TRUE(box.hasPicture());
  box.clearPicture();
  EXPECT_FALSE(box.hasPicture());
  EXPECT_TRUE(box.picture().isNull());
  EXPECT_TRUE(box.pictureRect().isEmpty());
}

TEST(PictureBoxTest, ResizingTheBoxRefitsThePicture) {
  PictureBox box;
  box.resize(201, 201);
  box.setPicture(filled(600, 300, Qt::red));
  EXPECT_EQ(box.pictureRect(), QRect(0, 0, 201, 100));
  box.resize(81, 81);
  EXPECT_EQ(box.pictureRect(), QRect(0, 0, 81, 40));
}

// A box laid on a coloured panel, painted as the window would paint it.
class PaintTest : public ::testing::Test {
 protected:
  QImage paint(QColor background, QRect boxGeometry, const QImage& picture) {
    panel.setColor(background);
    box->setGeometry(boxGeometry);
    box->setPicture(picture);
    return panel.grab().toImage();
  }
  PlainPanel panel{Qt::white};
  PictureBox* box = new PictureBox(&panel);
};

// The scaled picture covers its rectangle; the rest of the box shows the
// panel beneath (no background of its own).
TEST_F(PaintTest, PaintsThePictureScaledAndNothingElse) {
  panel.resize(240, 240);
  QImage picture = filled(600, 300, Qt::red);
  for (int y = 150; y < 300; ++y)
    for (int x = 0; x < 600; ++x) picture.setPixel(x, y, qRgb(0, 255, 0));

  const QImage shot = paint(Qt::blue, {10, 10, 201, 201}, picture);
  EXPECT_EQ(QColor(shot.pixel(10 + 5, 10 + 5)), QColor(Qt::red));       // top half
  EXPECT_EQ(QColor(shot.pixel(10 + 195, 10 + 95)), QColor(Qt::green));  // bottom half
  EXPECT_EQ(QColor(shot.pixel(10 + 100, 10 + 150)), QColor(Qt::blue));  // box below it
  EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(Qt::blue));                // panel outside
}

TEST_F(PaintTest, SmallPictureIsPaintedPixelForPixel) {
  panel.resize(81, 81);
  QImage picture = filled(3, 2, Qt::red);
  picture.setPixel(2, 1, qRgb(0, 0, 255));

  const QImage shot = paint(Qt::white, {0, 0, 81, 81}, picture);
  EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::red));
  EXPECT_EQ(QColor(shot.pixel(2, 1)), QColor(Qt::blue));
  EXPECT_EQ(QColor(shot.pixel(3, 0)), QColor(Qt::white));
  EXPECT_EQ(QColor(shot.pixel(0, 2)), QColor(Qt::white));
}

// The same box drawn on a screen at 200 %: rendered into an image of device
// pixel ratio 2, as the window's backing store would be.
class ScaledPaintTest : public PaintTest {
 protected:
  QImage paintAt2x(QColor background, QRect boxGeometry, const QImage& picture) {
    panel.setColor(background);
    box->setGeometry(boxGeometry);
    box->setPicture(picture);
    return renderAt2x();
  }
  QImage renderAt2x() {
    QImage shot(panel.size() * 2, QImage::Format_RGB32);
    shot.setDevicePixelRatio(2.0);
    panel.render(&shot);
    return shot;
  }
};

// One picture pixel per screen pixel: a picture drawn at twice the size
// keeps its finest detail, a checkerboard of single pixels.
TEST_F(ScaledPaintTest, DoubleSizePictureIsPaintedPixelForPixel) {
  panel.resize(40, 40);
  QImage picture = filled(20, 20, Qt::red);
  for (int y = 0; y < 20; ++y)
    for (int x = (y + 1) % 2; x < 20; x += 2) picture.setPixel(x, y, qRgb(0, 0, 255));
  picture.setDevicePixelRatio(2.0);

  const QImage shot = paintAt2x(Qt::white, {0, 0, 40, 40}, picture);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(shot.pixel(x, y), picture.pixel(x, y)) << "at " << x << "," << y;
  EXPECT_EQ(QColor(shot.pixel(20, 0)), QColor(Qt::white));  // 10 x 10 logical, no more
  EXPECT_EQ(QColor(shot.pixel(0, 20)), QColor(Qt::white));
}

// A photo larger than the box is scaled to the screen's pixels, not to the
// box's logical size and then doubled: stripes two photo pixels wide, halved,
// come out as single screen columns.
TEST_F(ScaledPaintTest, LargePhotoIsScaledToTheScreensPixels) {
  panel.resize(100, 100);
  QImage photo = filled(400, 400, Qt::red);
  for (int y = 0; y < 400; ++y)
    for (int x = 2; x < 400; x += 4) {
      photo.setPixel(x, y, qRgb(0, 255, 0));
      photo.setPixel(x + 1, y, qRgb(0, 255, 0));
    }

  const QImage shot = paintAt2x(Qt::white, {0, 0, 100, 100}, photo);
  for (int x = 0; x < 200; x += 2) {
    ASSERT_EQ(QColor(shot.pixel(x, 100)), QColor(Qt::red)) << "column " << x;
    ASSERT_EQ(QColor(shot.pixel(x + 1, 100)), QColor(Qt::green)) << "column " << x + 1;
  }
}

TEST_F(ScaledPaintTest, SmallPictureIsNotEnlarged) {
  panel.resize(81, 81);
  const QImage shot = paintAt2x(Qt::white, {0, 0, 81, 81}, filled(30, 20, Qt::red));
  EXPECT_EQ(box->pictureRect(), QRect(0, 0, 30, 20));
  EXPECT_EQ(QColor(shot.pixel(59, 39)), QColor(Qt::red));
  EXPECT_EQ(QColor(shot.pixel(60, 0)), QColor(Qt::white));
  EXPECT_EQ(QColor(shot.pixel(0, 40)), QColor(Qt::white));
}

// A picture file is decoded again for the ratio it is drawn at: its drawing
// at twice the size (blue) at 200 %, the picture itself (red) at 100 %.
TEST_F(ScaledPaintTest, PictureFileFollowsTheScreensRatio) {
  TestFiles dir;
  const QString path = dir.write("bild.bmp", encode(filled(10, 10, Qt::red), "BMP"));
  dir.write("bild@2x.bmp", encode(filled(20, 20, Qt::blue), "BMP"));
  panel.resize(40, 40);
  box->setGeometry(0, 0, 40, 40);
  box->setPictureFile(path);
  EXPECT_EQ(box->pictureRect(), QRect(0, 0, 10, 10));

  EXPECT_EQ(QColor(panel.grab().toImage().pixel(5, 5)), QColor(Qt::red));
  const QImage scaled = renderAt2x();
  EXPECT_EQ(QColor(scaled.pixel(19, 19)), QColor(Qt::blue));
  EXPECT_EQ(QColor(scaled.pixel(20, 20)), QColor(Qt::white));
  EXPECT_EQ(box->pictureRect(), QRect(0, 0, 10, 10));
  EXPECT_EQ(QColor(panel.grab().toImage().pixel(5, 5)), QColor(Qt::red));

  // A picture set directly is no longer replaced by the file's.
  box->setPicture(filled(10, 10, Qt::green));
  EXPECT_EQ(QColor(renderAt2x().pixel(5, 5)), QColor(Qt::green));
}

TEST(PictureBoxTest, PictureFileThatCannotBeShownLeavesTheBoxEmpty) {
  TestFiles dir;
  PictureBox box;
  box.resize(40, 40);
  box.setPicture(filled(10, 10, Qt::red));
  EXPECT_THROW(box.setPictureFile(dir.path("fehlt.jpg")), PictureError);
  EXPECT_FALSE(box.hasPicture());
  EXPECT_THROW(box.setPictureFile(dir.write("kaputt.jpg", "kein JPEG")), PictureError);
  EXPECT_FALSE(box.hasPicture());
}

TEST(PictureBoxTest, ClickIsAPressAndReleaseInside) {
  PictureBox box;
  box.resize(50, 50);
  box.show();
  QSignalSpy clicked(&box, &PictureBox::clicked);
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicked.count(), 1);
  QTest::mouseClick(&box, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicked.count(), 1);
  // Pressed inside, released after dragging out: no click, as with a button.
  QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(80, 10));
  EXPECT_EQ(clicked.count(), 1);
}

TEST(PlainPanelTest, FillsWithItsColourUnderItsChildren) {
  PlainPanel panel(Qt::red);
  panel.resize(40, 20);
  auto* child = new PlainPanel(Qt::white, &panel);
  child->setGeometry(20, 0, 20, 20);
  QImage shot = panel.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(Qt::red));
  EXPECT_EQ(QColor(shot.pixel(25, 5)), QColor(Qt::white));

  panel.setColor(QColor(128, 0, 0));
  EXPECT_EQ(panel.color(), QColor(128, 0, 0));
  shot = panel.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(128, 0, 0));
}

}  // namespace
