// The GIF animator: clamped frame delays, looping, standing still when
// switched off. The frame timer is driven by hand where the order of events
// matters, so no test depends on how fast the machine is.
#include <gtest/gtest.h>

#include <ostream>

#include <QSignalSpy>
#include <QTimer>

#include "GifAnimator.h"
#include "TestFiles.h"
#include "TestPictures.h"

using namespace testpictures;

namespace {

// name labels the instance, stored is the delay in ms handed to clampDelay, shown the delay
// expected back.
struct DelayCase {
  const char* name;
  int stored;
  int shown;
};

// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

class ClampDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(ClampDelayTest, KeepsDelaysBetween50msAnd10s) {
  // Delays below 50 ms, zero and negatives included, become 50; above 10000 ms they become 10000;
  // 50, 100 and 10000 pass unchanged.
  EXPECT_EQ(GifAnimator::clampDelay(GetParam().stored), GetParam().shown);
}

// The name-generator lambda makes each case's name part of the test's name.
INSTANTIATE_TEST_SUITE_P(Delays, ClampDelayTest,
                         ::testing::Values(DelayCase{"zero", 0, 50}, DelayCase{"ten", 10, 50},
                                           DelayCase{"fifty", 50, 50},
                                           DelayCase{"hundred", 100, 100},
                                           DelayCase{"ten_seconds", 10000, 10000},
                                           DelayCase{"twenty_seconds", 20000, 10000},
                                           DelayCase{"negative", -5, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// The delays as written in the file, before any decoder's own rules.
struct StoredCase {
  const char* name;
  // gif is the whole file; delays are in milliseconds, ten times the hundredths stored, and not
  // clamped here, so 65535 comes back as 655350.
  QByteArray gif;
  QVector<int> delays;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

// Drops dropAtEnd bytes from the end: 1 removes only the trailer, 3 cuts into the last image's
// data.
QByteArray cut(const QByteArray& bytes, int dropAtEnd) {
  return bytes.left(bytes.size() - dropAtEnd);
}

QByteArray withLocalPalette() {
  // One frame whose image descriptor carries its own 2-entry palette.
  QByteArray gif = animatedGif({{25, 1}});
  // The last image descriptor is found by its separator 0x2C followed by a left and top position
  // of zero.
  const int image = gif.lastIndexOf(QByteArray("\x2C\x00\x00\x00\x00", 5));
  // Offset 9 is the descriptor's packed byte (1 separator, 4 position and 4 size bytes before it);
  // 0x80 sets the local palette flag with size bits 0, which means 2 entries.
  gif[image + 9] = char(0x80);
  // The 2 entries of 3 bytes each follow the 10-byte descriptor; the expected delay of 250 shows
  // the reader skips them.
  gif.insert(image + 10, QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6));
  return gif;
}

class StoredDelaysTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredDelaysTest, ReadsTheGraphicControlBlocks) {
  EXPECT_EQ(GifAnimator::storedFrameDelays(GetParam().gif), GetParam().delays);
}

// Delays come back in file order; an image without a graphic control block gives 0, a missing
// trailer still yields both frames, a last image cut short is dropped, and a file cut in its
// header, a non-GIF or an empty file yields none.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredDelaysTest,
    ::testing::Values(
        StoredCase{"three_frames", animatedGif({{0, 1}, {1, 2}, {2000, 3}}), {0, 10, 20000}},
        StoredCase{"largest_stored", animatedGif({{65535, 1}}), {655350}},
        StoredCase{"local_palette", withLocalPalette(), {250}},
        StoredCase{"no_graphic_control",
                   QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00"
                              "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
                              29),
                   {0}},
        StoredCase{"missing_trailer", cut(animatedGif({{5, 1}, {6, 2}}), 1), {50, 60}},
        StoredCase{"last_image_cut_short", cut(animatedGif({{5, 1}, {6, 2}}), 3), {50}},
        StoredCase{"cut_in_header", QByteArray("GIF89a\x01\x00", 8), {}},
        StoredCase{"not_a_gif", QByteArray("\x89PNG\r\n\x1a\n0000000000000000", 24), {}},
        StoredCase{"empty", QByteArray(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Colour indices of the test GIF's palette.
constexpr int kRed = 1, kGreen = 2, kBlue = 3;

class GifAnimatorTest : public ::testing::Test {
 protected:
  // Shown from the start, since a hidden animator keeps its frame timer stopped.
  GifAnimatorTest() { animator.show(); }

  // Loads a GIF of 1 x 1 frames given as (delay in 1/100 s, colour index).
  bool load(const QVector<std::pair<int, int>>& frames) {
    // Each load rewrites anim.gif in the test's directory and returns what the animator's load
    // reports.
    return animator.load(dir.write("anim.gif", animatedGif(frames)));
  }
  // The frame timer is reached as the animator's QTimer child; the helpers below rely on finding
  // it this way.
  QTimer* frameTimer() { return animator.findChild<QTimer*>(); }
  // What the single-shot frame timer does when its time is up.
  void fireTimer() {
    ASSERT_TRUE(frameTimer()->isActive()) << "the frame timer is not running";
    // Stopping first keeps the single-shot timer from firing again on its own; emitting timeout by
    // name then does what its expiry would, at a moment the test chooses.
    frameTimer()->stop();
    QMetaObject::invokeMethod(frameTimer(), "timeout");
  }
  QColor shownColour() {
    // At 1 x 1 the single grabbed pixel shows the colour of the frame being drawn.
    animator.resize(1, 1);
    return QColor(animator.grab().toImage().pixel(0, 0));
  }

  TestFiles dir;
  GifAnimator animator;
};

TEST_F(GifAnimatorTest, StoredDelaysAreClamped) {
  // 0, 10 ms, 500 ms, 20 s as stored in the file (hundredths of a second).
  ASSERT_TRUE(load({{0, kRed}, {1, kGreen}, {50, kBlue}, {2000, kRed}}));
  ASSERT_EQ(animator.frameCount(), 4);
  // Stored 0 and 1 both become 50 ms, 50 gives 500 ms, and 2000 would give 20000 ms, cut to 10000.
  EXPECT_EQ(animator.frameDelay(0), 50);
  EXPECT_EQ(animator.frameDelay(1), 50);
  EXPECT_EQ(animator.frameDelay(2), 500);
  EXPECT_EQ(animator.frameDelay(3), 10000);
  // Indexes outside 0 to 3 report a delay of 0.
  EXPECT_EQ(animator.frameDelay(4), 0);
  EXPECT_EQ(animator.frameDelay(-1), 0);
}

TEST_F(GifAnimatorTest, ShowsEachFrameForItsDelayAndLoops) {
  ASSERT_TRUE(load({{10, kRed}, {0, kGreen}, {30, kBlue}}));
  animator.setAnimate(true);
  // 10 hundredths give 100 ms, 0 is raised to 50 ms, 30 gives 300 ms.
  const int expectedDelays[] = {100, 50, 300};
  const QColor expectedColours[] = {Qt::red, Qt::green, Qt::blue};
  // Seven steps run frames 0, 1, 2, 0, 1, 2, 0, so the wrap from the last frame to the first is
  // checked twice.
  for (int step = 0; step < 7; ++step) {
    const int frame = step % 3;
    ASSERT_EQ(animator.currentFrame(), frame) << "step " << step;
    EXPECT_EQ(frameTimer()->interval(), expectedDelays[frame]) << "step " << step;
    EXPECT_EQ(shownColour(), expectedColours[frame]) << "step " << step;
    fireTimer();
  }
}

TEST_F(GifAnimatorTest, SwitchedOffItStandsOnItsCurrentFrame) {
  ASSERT_TRUE(load({{10, kRed}, {10, kGreen}, {10, kBlue}}));
  EXPECT_FALSE(animator.animate());
  // A loaded animator does not animate until switched on, and its timer stays idle.
  EXPECT_FALSE(frameTimer()->isActive());

  animator.setAnimate(true);
  fireTimer();
  ASSERT_EQ(animator.currentFrame(), 1);
  animator.setAnimate(false);
  EXPECT_FALSE(frameTimer()->isActive());
  // A timeout already on its way when switched off changes nothing.
  QMetaObject::invokeMethod(frameTimer(), "timeout");
  EXPECT_EQ(animator.currentFrame(), 1);
  EXPECT_EQ(shownColour(), QColor(Qt::green));

  animator.setAnimate(true);
  fireTimer();
  // Switched on again it continues from frame 1 to 2 rather than starting over.
  EXPECT_EQ(animator.currentFrame(), 2);
}

TEST_F(GifAnimatorTest, HiddenItKeepsItsStateAndRests) {
  ASSERT_TRUE(load({{10, kRed}, {10, kGreen}, {10, kBlue}}));
  animator.setAnimate(true);
  fireTimer();
  animator.hide();
  EXPECT_TRUE(animator.animate());
  EXPECT_EQ(animator.currentFrame(), 1);
  // Hidden, the timer stops, yet animate() stays true and the frame is kept.
  EXPECT_FALSE(frameTimer()->isActive());
  animator.show();
  EXPECT_EQ(animator.currentFrame(), 1);
  // Shown again, the timer restarts with frame 1's own delay of 100 ms.
  EXPECT_EQ(frameTimer()->interval(), 100);
  fireTimer();
  EXPECT_EQ(animator.currentFrame(), 2);
}

// Switched on while out of sight, as the upload indicator is at start: it
// starts moving when it is shown, from its first frame.
TEST_F(GifAnimatorTest, SwitchedOnWhileHiddenStartsWhenShown) {
  QWidget parent;
  // The child is not visible while its parent is unshown, so switching it on leaves the timer
  // idle.
  auto* child = new GifAnimator(&parent);
  ASSERT_TRUE(child->load(dir.write("anim.gif", animatedGif({{10, kRed}, {10, kGreen}}))));
  child->setAnimate(true);
  auto* timer = child->findChild<QTimer*>();
  EXPECT_FALSE(timer->isActive());
  parent.show();
  // Showing the parent starts the timer, at frame 0.
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(child->currentFrame(), 0);
  child->hide();
  EXPECT_FALSE(timer->isActive());
  child->show();
  // The child is shown again but its parent is hidden, so it is still out of sight and the timer
  // stays stopped.
  parent.hide();
  EXPECT_FALSE(timer->isActive());
}

TEST_F(GifAnimatorTest, RunsOnItsOwnTimer) {
  // Zero delays are raised to 50 ms, so the real timer fires often enough for four frames within
  // the waits.
  ASSERT_TRUE(load({{0, kRed}, {0, kGreen}, {0, kBlue}}));
  QSignalSpy changed(&animator, &GifAnimator::frameChanged);
  animator.setAnimate(true);
  // Three 50 ms frames: a full loop and more within a bounded wait.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(changed.wait(2000)) << "frame " << i;
  // frameChanged carries the new frame index: 1, 2, then 0 after wrapping.
  EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
  EXPECT_EQ(changed.at(1).at(0).toInt(), 2);
  EXPECT_EQ(changed.at(2).at(0).toInt(), 0);
}

TEST_F(GifAnimatorTest, SingleFrameNeedsNoTimer) {
  ASSERT_TRUE(load({{0, kRed}}));
  animator.setAnimate(true);
  EXPECT_EQ(animator.frameCount(), 1);
  // With one frame there is nothing to step to, so the timer stays idle even when switched on.
  EXPECT_FALSE(frameTimer()->isActive());
  EXPECT_EQ(shownColour(), QColor(Qt::red));
}

TEST_F(GifAnimatorTest, StretchDrawsTheFrameOverTheWholeBox) {
  ASSERT_TRUE(load({{10, kBlue}}));
  animator.resize(49, 49);
  // Unstretched, the 1 x 1 frame does not reach the pixel at 40,40; stretched, it fills the whole
  // box, both checked corners included.
  EXPECT_NE(QColor(animator.grab().toImage().pixel(40, 40)), QColor(Qt::blue));
  animator.setStretch(true);
  EXPECT_EQ(QColor(animator.grab().toImage().pixel(40, 40)), QColor(Qt::blue));
  EXPECT_EQ(QColor(animator.grab().toImage().pixel(0, 0)), QColor(Qt::blue));
}

TEST_F(GifAnimatorTest, UnreadableFileLeavesItEmpty) {
  ASSERT_TRUE(load({{10, kRed}, {10, kGreen}}));
  animator.setAnimate(true);
  // PNG bytes under a .gif name fail to load and drop the frames loaded before, which also stops
  // the running timer.
  EXPECT_FALSE(animator.load(dir.write("broken.gif", encode(filled(4, 4, Qt::red), "PNG"))));
  EXPECT_EQ(animator.frameCount(), 0);
  EXPECT_FALSE(frameTimer()->isActive());
  // A missing file and an empty path fail as well.
  EXPECT_FALSE(animator.load(dir.path("missing.gif")));
  EXPECT_FALSE(animator.load(QString()));
  animator.resize(10, 10);
  animator.grab();  // paints nothing, must not touch a frame
}

TEST_F(GifAnimatorTest, HugeLogicalScreenIsRefused) {
  QByteArray gif = animatedGif({{10, kRed}});
  // Bytes 6 to 9 hold the logical screen's width and height, each low byte first: 0xFDE8 is 65000.
  gif[6] = char(0xE8);  // 65000 x 65000
  gif[7] = char(0xFD);
  gif[8] = char(0xE8);
  gif[9] = char(0xFD);
  EXPECT_FALSE(animator.load(dir.write("huge.gif", gif)));
  // The refused load leaves no frames.
  EXPECT_EQ(animator.frameCount(), 0);
}

// anim.gif beside anim@2x.gif: drawn at 200 % (rendered into an image of
// device pixel ratio 2) the animator plays the double size when it has the
// same frames, on the frame it stands on; otherwise the picture itself.
enum class DoubleSize { None, SameFrames, OtherFrameCount, Broken };

struct ScaleCase {
  const char* name;
  DoubleSize doubleSize;
  QColor at2x[2];  // frames 0 and 1 as seen at 200 %
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class GifScaleTest : public GifAnimatorTest, public ::testing::WithParamInterface<ScaleCase> {
 protected:
  QColor shownAt2x() {
    // A 2 x 2 image at ratio 2 is one logical pixel; it is filled white first, so an undrawn pixel
    // cannot pass for a frame colour.
    QImage shot(2, 2, QImage::Format_RGB32);
    shot.fill(Qt::white);
    shot.setDevicePixelRatio(2.0);
    animator.render(&shot);
    return QColor(shot.pixel(0, 0));
  }
};

TEST_P(GifScaleTest, PlaysTheDoubleSizeAtTwiceTheRatio) {
  const ScaleCase& c = GetParam();
  switch (c.doubleSize) {
    case DoubleSize::None:
      break;
    case DoubleSize::SameFrames:
      // The double size is written before anim.gif is loaded, so it is present when the animator
      // looks beside the file.
      dir.write("anim@2x.gif", animatedGif({{10, kBlue}, {10, kRed}}));
      break;
    case DoubleSize::OtherFrameCount:
      // Three frames against the picture's two, so this double size is not used.
      dir.write("anim@2x.gif", animatedGif({{10, kBlue}, {10, kBlue}, {10, kBlue}}));
      break;
    case DoubleSize::Broken:
      // An unreadable double size is not used either; the picture itself is shown at 200 %.
      dir.write("anim@2x.gif", "GIF89a kaputt");
      break;
  }
  ASSERT_TRUE(load({{10, kRed}, {10, kGreen}}));
  animator.setAnimate(true);
  for (int frame = 0; frame < 2; ++frame) {
    // At 200 % the same-frames case shows blue then red, every other case red then green.
    EXPECT_EQ(shownAt2x(), c.at2x[frame]) << "frame " << frame;
    // At 100 % the picture itself is always shown, and frameCount stays 2 whatever the double size
    // holds.
    EXPECT_EQ(shownColour(), frame == 0 ? QColor(Qt::red) : QColor(Qt::green)) << "frame " << frame;
    EXPECT_EQ(animator.frameCount(), 2);
    EXPECT_EQ(animator.currentFrame(), frame);
    fireTimer();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, GifScaleTest,
    ::testing::Values(
        ScaleCase{"no_double_size", DoubleSize::None, {Qt::red, Qt::green}},
        ScaleCase{"double_size_with_the_same_frames", DoubleSize::SameFrames, {Qt::blue, Qt::red}},
        ScaleCase{
            "double_size_with_other_frames", DoubleSize::OtherFrameCount, {Qt::red, Qt::green}},
        ScaleCase{"broken_double_size", DoubleSize::Broken, {Qt::red, Qt::green}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GifAnimatorTest, BusyAnimationOfTheProgram) {
  // The program's own busy animation, loaded from its Qt resource: more than three frames, each
  // with an 80 ms delay.
  ASSERT_TRUE(animator.load(":/images/busy.gif"));
  EXPECT_GT(animator.frameCount(), 3);
  for (int i = 0; i < animator.frameCount(); ++i) EXPECT_EQ(animator.frameDelay(i), 80) << i;
  animator.resize(48, 48);
  const QImage first = animator.grab().toImage();
  animator.setAnimate(true);
  fireTimer();
  // One timer step changes the picture, so its first two frames differ.
  EXPECT_NE(animator.grab().toImage(), first);
}

}  // namespace
