// The picture box: where a picture lands, that it shrinks but never grows,
// that it paints nothing beyond the picture, and its click.
#include <gtest/gtest.h>

#include <ostream>

#include <QSignalSpy>
#include <QTest>

#include "PictureBox.h"
#include "PlainPanel.h"
#include "TestPictures.h"

using testpictures::filled;

namespace {

struct PlaceCase {
  const char* name;
  QSize box;
  QSize picture;
  bool centered;
  QRect expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PictureRectTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PictureRectTest, PlacesThePicture) {
  const PlaceCase& c = GetParam();
  PictureBox box;
  box.resize(c.box);
  box.setCentered(c.centered);
  box.setPicture(filled(c.picture.width(), c.picture.height(), Qt::red));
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
        PlaceCase{"empty_box_draws_nothing", {0, 0}, {600, 600}, false, {}}),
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
