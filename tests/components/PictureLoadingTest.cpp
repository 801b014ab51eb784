// Picture loading by extension: which decoder runs, what fails, and how far a
// preview decode may shrink a picture.
#include <gtest/gtest.h>

#include <ostream>

#include <QDir>

#include "ExifOrientation.h"
#include "PictureLoading.h"
#include "TestFiles.h"
#include "TestPictures.h"

using namespace testpictures;

namespace {

// 8 x 8 pure red in Adobe CMYK, as cameras and print tools write it.
const unsigned char kCmykRedJpeg[] = {
    0xff, 0xd8, 0xff, 0xee, 0x00, 0x0e, 0x41, 0x64, 0x6f, 0x62, 0x65, 0x00, 0x64, 0x00, 0x00, 0x00,
    0x00, 0x02, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03,
    0x03, 0x04, 0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0a, 0x07, 0x07, 0x06,
    0x08, 0x0c, 0x0a, 0x0c, 0x0c, 0x0b, 0x0a, 0x0b, 0x0b, 0x0d, 0x0e, 0x12, 0x10, 0x0d, 0x0e, 0x11,
    0x0e, 0x0b, 0x0b, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0c, 0x0f, 0x17, 0x18,
    0x16, 0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x03, 0x04, 0x04, 0x05,
    0x04, 0x05, 0x09, 0x05, 0x05, 0x09, 0x14, 0x0d, 0x0b, 0x0d, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xff, 0xc0, 0x00, 0x14,
    0x08, 0x00, 0x08, 0x00, 0x08, 0x04, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0x04,
    0x11, 0x00, 0xff, 0xc4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff,
    0xc4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x07, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00, 0x0e,
    0x04, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x04, 0x00, 0x00, 0x3f, 0x00, 0x44, 0x1c, 0xd2, 0xa9,
    0x54, 0xdf, 0xff, 0xd9};

// Channels within the tolerance a lossy JPEG of flat colour keeps.
::testing::AssertionResult near(QRgb actual, QRgb expected, int tolerance = 24) {
  // Each of red, green and blue is compared on its own and alpha is ignored; for example rgb(240,
  // 10, 5) against pure red passes at the default 24, since the gaps are 15, 10 and 5.
  if (std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
      std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
      std::abs(qBlue(actual) - qBlue(expected)) <= tolerance)
    return ::testing::AssertionSuccess();
  // The message gives both colours, so a failing pixel check shows how far the decoded colour
  // drifted.
  return ::testing::AssertionFailure() << "got rgb(" << qRed(actual) << "," << qGreen(actual) << ","
                                       << qBlue(actual) << "), expected rgb(" << qRed(expected)
                                       << "," << qGreen(expected) << "," << qBlue(expected) << ")";
}

// Named colours shared by the variant cases and by the orientation views below.
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kWhite = qRgb(255, 255, 255);

// Fixture for tests that need files on disk. gtest builds a new fixture for each test, so each
// test gets its own TestFiles.
class PictureLoadingTest : public ::testing::Test {
 protected:
  // Writes test files and returns their paths; also used to build paths of files that are never
  // created.
  TestFiles dir;
};

// --- pictures that load --------------------------------------------------

struct GoodCase {
  // Case label. The instantiation's lambda turns it into the test name, so it must be a valid
  // gtest name.
  const char* name;
  // The extension in this name decides which decoder the loader picks. A name without an extension
  // leaves the choice to the file's content.
  QString fileName;
  QByteArray bytes;
  QSize size;
};

// Lets gtest print the case by its label instead of dumping the struct and its byte array.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

// Combines the per-test directory with the parameter list of good cases.
class LoadsTest : public PictureLoadingTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(LoadsTest, DecodesRedLeftBlueRight) {
  const GoodCase& c = GetParam();
  const QString path = dir.write(c.fileName, c.bytes);
  QImage image;
  // A PictureError becomes a test failure that carries its message, so the reason for the refusal
  // shows up in the output.
  try {
    image = loadPicture(path);
  } catch (const PictureError& e) {
    FAIL() << "loadPicture threw: " << e.what();
  }
  // Stops before reading pixels, because the sample positions below come from the expected size.
  ASSERT_EQ(image.size(), c.size);
  // A photo takes the room of its pixels, whatever its name looks like.
  EXPECT_EQ(image.devicePixelRatio(), 1.0);
  // The red/blue boundary is at half the width, so x = 1 and x = width - 2 sit well inside each
  // half. For 64 x 48 the samples are (1, 24) and (62, 24).
  EXPECT_TRUE(near(image.pixel(1, c.size.height() / 2), qRgb(255, 0, 0)));
  EXPECT_TRUE(near(image.pixel(c.size.width() - 2, c.size.height() / 2), qRgb(0, 0, 255)));
}

// Extensions match in any letter case. A file without an extension is loaded by its content,
// including PNG, which is refused under a .png name. @2x or @3x in a file name never changes the
// device pixel ratio.
INSTANTIATE_TEST_SUITE_P(
    ByExtension, LoadsTest,
    ::testing::Values(
        GoodCase{"jpg", "photo.jpg", encode(redBlue(64, 48), "JPG", 95), {64, 48}},
        GoodCase{"JPG_upper", "PHOTO.JPG", encode(redBlue(64, 48), "JPG", 95), {64, 48}},
        GoodCase{"jpeg_mixed", "photo.JpEg", encode(redBlue(64, 48), "JPG", 95), {64, 48}},
        GoodCase{"progressive_jpg", "p.jpg", progressiveJpeg(redBlue(64, 48)), {64, 48}},
        GoodCase{"bmp", "photo.bmp", encode(redBlue(30, 20), "BMP"), {30, 20}},
        GoodCase{"BMP_upper", "photo.BMP", encode(redBlue(30, 20), "BMP"), {30, 20}},
        GoodCase{"ico", "icon.ico", encode(redBlue(32, 32), "ICO"), {32, 32}},
        GoodCase{"no_extension_png", "picture", encode(redBlue(30, 20), "PNG"), {30, 20}},
        GoodCase{"no_extension_jpeg", "photo", encode(redBlue(64, 48), "JPG", 95), {64, 48}},
        GoodCase{"bmp_named_at_2x", "Foto@2x.bmp", encode(redBlue(30, 20), "BMP"), {30, 20}},
        GoodCase{"jpg_named_at_3x", "Foto@3x.jpg", encode(redBlue(64, 48), "JPG", 95), {64, 48}},
        GoodCase{"no_extension_named_at_2x", "Foto@2x", encode(redBlue(30, 20), "PNG"), {30, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

// The frames have palette indexes 1, 3 and 2, that is red, blue and green. Only the first frame is
// returned, so a single red pixel is expected.
TEST_F(PictureLoadingTest, GifGivesItsFirstFrame) {
  const QString path = dir.write("anim.gif", animatedGif({{10, 1}, {10, 3}, {10, 2}}));
  const QImage image = loadPicture(path);
  ASSERT_EQ(image.size(), QSize(1, 1));
  EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::red));
}

// The tolerance of 4 is tighter than the default because a flat grey of 128 at quality 95 loses
// little.
TEST_F(PictureLoadingTest, GrayscaleJpegComesOutGray) {
  QImage gray(16, 16, QImage::Format_Grayscale8);
  gray.fill(128);
  const QImage image = loadPicture(dir.write("gray.jpg", encode(gray, "JPG", 95)));
  ASSERT_EQ(image.size(), QSize(16, 16));
  EXPECT_TRUE(near(image.pixel(8, 8), qRgb(128, 128, 128), 4));
}

// The tolerance of 40 is wider because the colour goes through a CMYK to RGB conversion as well as
// lossy coding.
TEST_F(PictureLoadingTest, AdobeCmykJpegComesOutInRgb) {
  const QImage image = loadPicture(dir.write(
      "cmyk.jpg", QByteArray(reinterpret_cast<const char*>(kCmykRedJpeg), sizeof kCmykRedJpeg)));
  ASSERT_EQ(image.size(), QSize(8, 8));
  EXPECT_TRUE(near(image.pixel(4, 4), qRgb(255, 0, 0), 40));
}

// Each picture the windows show, and its drawing at twice the size where it
// has one: the logo is drawn large enough for 200 % already.
struct ProgramPictureCase {
  // Label used as the test name.
  const char* name;
  // A Qt resource path (":/..."), so the pictures come from the program's compiled-in resources
  // and need no temporary directory.
  const char* path;
  QSize size;
  // Whether a double-size file sits beside the picture.
  bool doubleSize;
};

void PrintTo(const ProgramPictureCase& c, std::ostream* os) { *os << c.name; }

// No file fixture here: the resources are read directly.
class ProgramPictureTest : public ::testing::TestWithParam<ProgramPictureCase> {};

TEST_P(ProgramPictureTest, LoadsFromResourcesWithItsDoubleSize) {
  const ProgramPictureCase& c = GetParam();
  const QString path = QString::fromLatin1(c.path);
  EXPECT_EQ(loadPicture(path).size(), c.size);
  // pictureVariant returns the path unchanged when there is no double size. Comparing it with the
  // path therefore tells whether a variant was found.
  const QString variant = pictureVariant(path, 2.0);
  // The variant path is streamed so that a wrong pick names the file.
  ASSERT_EQ(variant != path, c.doubleSize) << variant.toStdString();
  if (c.doubleSize) {
    EXPECT_EQ(loadPicture(variant).size(), c.size * 2);
  }
  // With no box at ratio 2.0, the shown picture must take the room of the plain picture. This
  // holds whether it came from the @2x file at ratio 2 or from the plain file at ratio 1.
  const QImage shown = loadPictureVariant(path, QSize(), 2.0);
  EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(c.size));
}

INSTANTIATE_TEST_SUITE_P(
    Resources, ProgramPictureTest,
    ::testing::Values(
        ProgramPictureCase{"header", ":/images/header.jpg", {601, 88}, true},
        ProgramPictureCase{"maker_logo", ":/images/maker-logo.jpg", {600, 600}, false},
        ProgramPictureCase{"signup_banner", ":/images/signup-banner.jpg", {175, 41}, true},
        ProgramPictureCase{"busy_animation", ":/images/busy.gif", {48, 48}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the variant for the screen's scale ------------------------------------

enum class DoubleSize { None, Drawn, Broken };

// One screen scale and what loadPictureVariant must return for it.
struct VariantCase {
  const char* name;
  DoubleSize doubleSize;
  // The screen's device pixel ratio passed to the loader.
  qreal ratio;
  QSize pixels;
  // The device pixel ratio the result must carry. It is 2.0 only when the double size was used.
  qreal imageRatio;
  QRgb colour;
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

// Combines the per-test directory with the screen cases.
class VariantTest : public PictureLoadingTest, public ::testing::WithParamInterface<VariantCase> {};

// pic.bmp is red, pic@2x.bmp blue at twice the size: the colour tells which
// file was decoded, the device pixel ratio that it takes the same room.
TEST_P(VariantTest, PicksTheDrawingForTheScreen) {
  const VariantCase& c = GetParam();
  const QString path = dir.write("pic.bmp", encode(filled(6, 4, Qt::red), "BMP"));
  if (c.doubleSize == DoubleSize::Drawn)
    dir.write("pic@2x.bmp", encode(filled(12, 8, Qt::blue), "BMP"));
  // A file that is far too short to be a bitmap. The loader must fall back to the plain picture
  // instead of failing.
  if (c.doubleSize == DoubleSize::Broken) dir.write("pic@2x.bmp", "BM kaputt");

  const QImage image = loadPictureVariant(path, QSize(), c.ratio);
  EXPECT_EQ(image.size(), c.pixels);
  EXPECT_EQ(image.devicePixelRatio(), c.imageRatio);
  // Pixels divided by the ratio give 6 x 4 in every case: 12 x 8 / 2.0, or 6 x 4 / 1.0.
  EXPECT_EQ(image.deviceIndependentSize(), QSizeF(6, 4));
  EXPECT_TRUE(near(image.pixel(1, 1), c.colour));
}

// A ratio of 1.25 already takes the double size, as 2.0 does. At 1.0, or when no usable @2x file
// exists, the plain picture is shown at ratio 1.0.
INSTANTIATE_TEST_SUITE_P(
    Screens, VariantTest,
    ::testing::Values(
        VariantCase{"at_100_percent_the_picture", DoubleSize::Drawn, 1.0, {6, 4}, 1.0, kRed},
        VariantCase{"at_125_percent_the_double_size", DoubleSize::Drawn, 1.25, {12, 8}, 2.0, kBlue},
        VariantCase{"at_200_percent_the_double_size", DoubleSize::Drawn, 2.0, {12, 8}, 2.0, kBlue},
        VariantCase{"none_drawn_the_picture", DoubleSize::None, 2.0, {6, 4}, 1.0, kRed},
        VariantCase{"broken_double_size_the_picture", DoubleSize::Broken, 2.0, {6, 4}, 1.0, kRed}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the presence of the @2x file matters to pictureVariant; the one-byte "x" contents are never
// decoded here.
TEST(PictureVariantTest, NamesTheDoubleSizeBesideThePicture) {
  TestFiles dir;
  const QString jpeg = dir.write("Kopf.Bild.jpg", "x");
  const QString bare = dir.write("kopf", "x");
  dir.write("Kopf.Bild@2x.jpg", "x");
  dir.write("kopf@2x", "x");
  EXPECT_EQ(pictureVariant(jpeg, 2.0), dir.path("Kopf.Bild@2x.jpg"));
  // Without an extension, "@2x" is appended, and a ratio of 1.5 also asks for the double size.
  EXPECT_EQ(pictureVariant(bare, 1.5), dir.path("kopf@2x"));
  // A ratio of 1.0 returns the picture's own path even though a @2x file exists.
  EXPECT_EQ(pictureVariant(jpeg, 1.0), jpeg);
  // When neither file exists, the path comes back as given.
  EXPECT_EQ(pictureVariant(dir.path("fehlt.jpg"), 2.0), dir.path("fehlt.jpg"));
}

// --- pictures that fail ---------------------------------------------------

struct BadCase {
  // Label used as the test name.
  const char* name;
  QString fileName;
  // The file is skipped only for a null QByteArray(). A QByteArray("") is empty but not null, so
  // it writes an empty file.
  QByteArray bytes;  // null: the file is not created
  // The preview box passed to loadPicture. An empty QSize() means no box.
  QSize fitInto;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Combines the per-test directory with the failing cases.
class FailsTest : public PictureLoadingTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(FailsTest, ThrowsPictureError) {
  const BadCase& c = GetParam();
  // A skipped file still gets a full path, so the loader sees a missing file rather than an empty
  // name.
  const QString path = c.bytes.isNull() ? dir.path(c.fileName) : dir.write(c.fileName, c.bytes);
  // Any other exception, or no exception, fails the case.
  EXPECT_THROW(loadPicture(path, c.fitInto), PictureError);
}

// Built anew on each call, so the damaging helpers below can change their copy freely.
QByteArray validJpeg() { return encode(redBlue(64, 48), "JPG", 95); }
QByteArray validPng() { return encode(redBlue(30, 20), "PNG"); }

// The entropy-coded data of a JPEG: everything between the scan header and
// the end marker.
QByteArray withScanDamage(QByteArray jpeg, const QByteArray& damage) {
  // The first scan marker. The helpers here assume one is present.
  const int sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
  // The two bytes after the marker hold the big-endian header length, which counts itself. So sos
  // + 2 + length is the first byte of entropy-coded data.
  const int data = sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
  // The damage overwrites bytes starting four bytes into the scan data, without changing the
  // file's length.
  jpeg.replace(data + 4, damage.size(), damage);
  return jpeg;
}

// A file cut off in the middle of its picture data.
QByteArray cutInScan(const QByteArray& jpeg) {
  // Locates the scan header so the cut lands after it.
  const int sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
  // Keeps half of what follows the scan marker. For example, with the marker at 600 in a 2000-byte
  // file, 1300 bytes remain.
  return jpeg.left(sos + (jpeg.size() - sos) / 2);
}

// Content has to match the extension: a PNG is refused as .jpg, .gif and even .png. wmf, emf, ani
// and txt fail whatever they hold. 12000 x 9000 is 108 000 000 pixels, just over the 100 megapixel
// line the case name sets.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailsTest,
    ::testing::Values(
        BadCase{"truncated_jpeg", "cut.jpg", cutInScan(validJpeg()), {}},
        BadCase{"header_only_jpeg",
                "head.jpg",
                validJpeg().left(validJpeg().indexOf(QByteArray("\xFF\xDA", 2)) + 14),
                {}},
        BadCase{"jpeg_scan_hits_marker",
                "marker.jpg",
                withScanDamage(validJpeg(), QByteArray("\xFF\xD9\xFF\xD9", 4)),
                {}},
        BadCase{"jpeg_bad_huffman_table",
                "huff.jpg",
                [] {
                  QByteArray b = validJpeg();
                  // After the marker come two length bytes and one class/id byte. So the count of
                  // 1-bit codes, the first of sixteen counts, sits five bytes past the marker.
                  const int dht = b.indexOf(QByteArray("\xFF\xC4", 2));
                  b[dht + 5] = char(0xFF);  // impossible count of 1-bit codes
                  return b;
                }(),
                {}},
        BadCase{"jpeg_zero_width", "zero.jpg", withJpegSize(validJpeg(), 0, 48), {}},
        BadCase{"jpg_that_is_png", "photo.jpg", validPng(), {}},
        BadCase{"gif_that_is_png", "photo.gif", validPng(), {}},
        BadCase{"bmp_that_is_text", "photo.bmp", QByteArray("just words"), {}},
        BadCase{"empty_jpg", "empty.jpg", QByteArray(""), {}},
        BadCase{"empty_bmp", "empty.bmp", QByteArray(""), {}},
        BadCase{"missing_jpg", "missing.jpg", QByteArray(), {}},
        BadCase{"missing_gif", "missing.gif", QByteArray(), {}},
        BadCase{"missing_no_extension", "missing", QByteArray(), {}},
        BadCase{"no_extension_junk", "junk", QByteArray("not a picture at all"), {}},
        BadCase{"wmf", "drawing.wmf", validPng(), {}},
        BadCase{"emf", "drawing.emf", validPng(), {}}, BadCase{"ani", "cursor.ani", validPng(), {}},
        BadCase{"txt", "notes.txt", validPng(), {}},
        BadCase{"png_by_name", "photo.png", validPng(), {}},
        // A small file may declare a picture far larger than memory allows.
        BadCase{
            "jpeg_declares_65000_square", "huge.jpg", withJpegSize(validJpeg(), 65000, 65000), {}},
        BadCase{"jpeg_declares_65000_square_preview",
                "huge.jpg",
                withJpegSize(validJpeg(), 65000, 65000),
                {169, 175}},
        BadCase{"jpeg_declares_over_100_megapixels",
                "big.jpg",
                withJpegSize(validJpeg(), 12000, 9000),
                {}},
        BadCase{"bmp_declares_65000_square",
                "huge.bmp",
                withBmpSize(encode(redBlue(30, 20), "BMP"), 65000, 65000),
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Directories with picture names must fail with PictureError rather than be read as empty or
// missing files.
TEST_F(PictureLoadingTest, DirectoryNamedLikeAPictureFails) {
  // Asserted so that a failed mkdir is not mistaken for the loader's refusal.
  ASSERT_TRUE(QDir(dir.folder()).mkdir("folder.jpg"));
  ASSERT_TRUE(QDir(dir.folder()).mkdir("folder.gif"));
  EXPECT_THROW(loadPicture(dir.path("folder.jpg")), PictureError);
  EXPECT_THROW(loadPicture(dir.path("folder.gif")), PictureError);
}

// Even a preview decode, which could shrink the picture, is refused. The message must name the
// declared size, which shows the header was checked first.
TEST_F(PictureLoadingTest, HugeJpegHeaderIsRefusedBeforeDecoding) {
  const QString path = dir.write("huge.jpg", withJpegSize(validJpeg(), 65000, 65000));
  try {
    loadPicture(path, QSize(169, 175));
    FAIL() << "a 65000 x 65000 header was accepted";
  } catch (const PictureError& e) {
    // Refused on the declared size, not by running out of data or memory.
    EXPECT_NE(std::string(e.what()).find("65000 x 65000"), std::string::npos) << e.what();
  }
}

// A tiny progressive file can repeat scans without end, each one costing a
// pass over the whole picture.
TEST_F(PictureLoadingTest, ProgressiveJpegWithEndlessScansFails) {
  // A progressive file ends with several scans; the last one is copied to make an endless-looking
  // stream.
  QByteArray jpeg = progressiveJpeg(redBlue(64, 48));
  const int lastScan = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
  const int end = jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2));
  // Both markers must be found and in this order, or the slice below would be meaningless.
  ASSERT_GT(lastScan, 0);
  ASSERT_GT(end, lastScan);
  // The slice runs from the last scan marker up to the end marker, so each copy is a complete scan
  // header with its data.
  const QByteArray scan = jpeg.mid(lastScan, end - lastScan);
  // Everything except the end marker, so the copies follow the last real scan directly.
  QByteArray repeated = jpeg.left(end);
  for (int i = 0; i < 1500; ++i) repeated += scan;
  // The end marker is restored so the file is well formed apart from the count of scans.
  repeated += QByteArray("\xFF\xD9", 2);
  try {
    loadPicture(dir.write("scans.jpg", repeated));
    FAIL() << "1500 extra scans were accepted";
  } catch (const PictureError& e) {
    // The error must mention "Scans", which shows the file was refused for its number of scans
    // rather than for some other damage.
    EXPECT_NE(std::string(e.what()).find("Scans"), std::string::npos) << e.what();
  }
}

// The extension is written in upper case, yet the message must show ".wmf" in lower case.
TEST_F(PictureLoadingTest, ErrorNamesTheUnknownExtension) {
  try {
    loadPicture(dir.write("drawing.WMF", validPng()));
    FAIL() << "a metafile was accepted";
  } catch (const PictureError& e) {
    EXPECT_NE(std::string(e.what()).find(".wmf"), std::string::npos) << e.what();
  }
}

// --- reduced decoding for previews -----------------------------------------

struct FitCase {
  // Label used as the test name.
  const char* name;
  // The preview box in device-independent pixels. An invalid or empty size asks for the full
  // picture.
  QSize fitInto;
  // The pixel size libjpeg's reduced decode gives. It is not the box size.
  QSize expected;
  qreal ratio = 1.0;  // device pixel ratio of the screen the box is on
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// One 4000 x 3000 JPEG is shared by every case of this suite, with a copy that has no extension so
// its type is found by content.
class FitIntoTest : public ::testing::TestWithParam<FitCase> {
 protected:
  // Runs once before the first case. The static members outlive each test's fixture.
  static void SetUpTestSuite() {
    dir = new TestFiles;
    jpegPath = dir->write("big.jpg", encode(redBlue(4000, 3000), "JPG", 90));
    sniffedPath = dir->path("big");
    // The copy without an extension must exist, or the sniffing test would only check the error
    // path.
    ASSERT_TRUE(QFile::copy(jpegPath, sniffedPath));
  }
  // Deletes the shared directory object and clears the pointer after the last case.
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static inline TestFiles* dir = nullptr;
  static inline QString jpegPath;
  static inline QString sniffedPath;
};

// The results are whole eighths of 4000 x 3000. For the 169 x 175 box the picture needs 169 x 126,
// and 1/8 gives 500 x 375. A width of 501 needs more than 1/8, so 2/8 gives 1000 x 750. A box of
// 3999 wide needs the full 8/8.
TEST_P(FitIntoTest, LibjpegDecodesNoSmallerThanTheBoxNeeds) {
  const FitCase& c = GetParam();
  // The box is multiplied by the ratio before choosing the scale. For example, 400 x 400 at 1.5 is
  // a 600 x 600 box, needing 600 x 450, so 2/8 gives 1000 x 750.
  const QImage image = loadPicture(jpegPath, c.fitInto, c.ratio);
  EXPECT_EQ(image.size(), c.expected);
  // The reduced decode is not marked as high resolution, even on a screen at 200 %.
  EXPECT_EQ(image.devicePixelRatio(), 1.0);  // a photo takes the room of its pixels
  const QSize source(4000, 3000);
  // A QSize() stays invalid after the multiplication, so the no-box case skips the lower-bound
  // check.
  const QSize box = c.fitInto * c.ratio;
  // The lower bound applies only when the picture is larger than the box. Otherwise no reduction
  // happens and the size is checked exactly above.
  if (box.isValid() && !box.isEmpty() &&
      (source.width() > box.width() || source.height() > box.height())) {
    // KeepAspectRatio truncates. 4000 x 3000 into 169 x 175 gives 169 x 126, since 169 · 3000 /
    // 4000 = 126.75.
    const QSize needed = source.scaled(box, Qt::KeepAspectRatio);
    EXPECT_GE(image.width(), needed.width());
    EXPECT_GE(image.height(), needed.height());
  }
  // Samples two or three pixels in from each side, away from the red/blue boundary at half the
  // width.
  EXPECT_TRUE(near(image.pixel(2, image.height() / 2), qRgb(255, 0, 0)));
  EXPECT_TRUE(near(image.pixel(image.width() - 3, image.height() / 2), qRgb(0, 0, 255)));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FitIntoTest,
    ::testing::Values(FitCase{"none", QSize(), {4000, 3000}},
                      FitCase{"large_preview_169x175", {169, 175}, {500, 375}},
                      FitCase{"small_preview_81x81", {81, 81}, {500, 375}},
                      FitCase{"needs_a_quarter", {1000, 1000}, {1000, 750}},
                      FitCase{"needs_just_over_an_eighth", {501, 2000}, {1000, 750}},
                      FitCase{"needs_seven_eighths", {3500, 3000}, {3500, 2625}},
                      FitCase{"needs_full_size", {3999, 3000}, {4000, 3000}},
                      FitCase{"box_larger_than_picture", {5000, 5000}, {4000, 3000}},
                      FitCase{"empty_box", {0, 0}, {4000, 3000}},
                      FitCase{"large_preview_at_200_percent", {169, 175}, {500, 375}, 2.0},
                      FitCase{"needs_a_quarter_at_200_percent", {500, 500}, {1000, 750}, 2.0},
                      FitCase{"needs_a_quarter_at_150_percent", {400, 400}, {1000, 750}, 1.5},
                      FitCase{"needs_full_size_at_200_percent", {1999, 1500}, {4000, 3000}, 2.0},
                      FitCase{"box_unchanged_at_100_percent", {500, 500}, {500, 375}, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an extension the result is scaled exactly to the box instead of to an eighth: 169 x 126.
// At 200 % the box is 338 x 350, and 338 · 3000 / 4000 = 253.5 truncates to 253.
TEST_F(FitIntoTest, SniffedPictureIsScaledToTheBox) {
  const QImage image = loadPicture(sniffedPath, QSize(169, 175));
  EXPECT_EQ(image.size(), QSize(169, 126));
  // On a screen at 200 % the box has twice the pixels each way.
  EXPECT_EQ(loadPicture(sniffedPath, QSize(169, 175), 2.0).size(), QSize(338, 253));
}

// --- EXIF orientation of JPEG photos ----------------------------------------

// The colours seen in the four corners of a loaded picture.
struct Corners {
  // The colour expected in each corner of the picture as shown.
  QRgb topLeft, topRight, bottomLeft, bottomRight;
};

// Corner colours a few pixels in from the edges, where JPEG's blocks are flat.
::testing::AssertionResult hasCorners(const QImage& image, const Corners& expected) {
  // Samples sit 3 pixels in from the top and left and 4 from the right and bottom. For 64 x 32
  // they are (3, 3), (60, 3), (3, 28) and (60, 28).
  const int right = image.width() - 4;
  const int bottom = image.height() - 4;
  const struct {
    const char* where;
    QPoint at;
    QRgb colour;
  } checks[] = {{"top left", {3, 3}, expected.topLeft},
                {"top right", {right, 3}, expected.topRight},
                {"bottom left", {3, bottom}, expected.bottomLeft},
                {"bottom right", {right, bottom}, expected.bottomRight}};
  // Stops at the first wrong corner and prefixes its name to near's message.
  for (const auto& check : checks) {
    const ::testing::AssertionResult result = near(image.pixel(check.at), check.colour);
    if (!result) return ::testing::AssertionFailure() << check.where << ": " << result.message();
  }
  return ::testing::AssertionSuccess();
}

// The picture as seen: its size and corner colours.
struct View {
  // The shown size. It is 32 x 64 for the four orientations that swap sides.
  QSize size;
  Corners corners;
};

// The stored picture is 64 x 32: red, green / blue, white. The eight ways
// its orientation may ask it to be shown:
const View kAsStored{{64, 32}, {kRed, kGreen, kBlue, kWhite}};
// Each view is the stored corners moved. For a clockwise turn, the stored bottom left (blue) ends
// up at top left and the stored top left (red) at top right.
const View kMirroredLeftRight{{64, 32}, {kGreen, kRed, kWhite, kBlue}};
const View kTurned180{{64, 32}, {kWhite, kBlue, kGreen, kRed}};
const View kMirroredTopBottom{{64, 32}, {kBlue, kWhite, kRed, kGreen}};
const View kTransposed{{32, 64}, {kRed, kBlue, kGreen, kWhite}};
const View kTurnedClockwise{{32, 64}, {kBlue, kRed, kWhite, kGreen}};
const View kTransversed{{32, 64}, {kWhite, kGreen, kBlue, kRed}};
const View kTurnedAnticlockwise{{32, 64}, {kGreen, kWhite, kRed, kBlue}};

// One set of APP1 segments and the view they should produce.
struct OrientationCase {
  const char* name;
  QVector<QByteArray> app1;  // APP1 payloads in file order, right after the start marker
  // The size and corners the loaded picture must show.
  View expected;
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.name; }

class OrientationTest : public PictureLoadingTest,
                        public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationTest, PreviewIsUpright) {
  const OrientationCase& c = GetParam();
  QByteArray jpeg = encode(fourCorners(64, 32), "JPG", 95);
  // The payloads are inserted in reverse. Each insertion goes right after the start marker, so the
  // first payload ends up first in the file.
  for (auto payload = c.app1.crbegin(); payload != c.app1.crend(); ++payload)
    jpeg = withApp1(jpeg, *payload);
  // An empty result from withApp1 means the payload did not fit into a segment.
  ASSERT_FALSE(jpeg.isEmpty()) << "APP1 payload too long for a segment";
  QImage image;
  try {
    image = loadPicture(dir.write("photo.jpg", jpeg));
  } catch (const PictureError& e) {
    FAIL() << "loadPicture threw: " << e.what();
  }
  // Checked first, because hasCorners places its samples from the loaded size.
  ASSERT_EQ(image.size(), c.expected.size);
  EXPECT_TRUE(hasCorners(image, c.expected.corners));
}

// An XMP packet, which shares the APP1 marker with EXIF.
const QByteArray kXmp("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", 66);

// Pads with zero bytes after the block. A longer block is left whole, not cut.
QByteArray paddedTo(QByteArray block, int size) { return block.leftJustified(size, '\0'); }

// An orientation 6 block whose IFD0 offset points far past its end.
QByteArray directoryBeyondTheBlock() {
  // Starts from a block that would otherwise turn the picture clockwise, so the as-stored view
  // shows the offset was rejected.
  QByteArray block = orientationBlock(6);
  // Overwrites the four-byte IFD0 offset, which follows the six-byte Exif prefix and the four
  // bytes of byte order and magic.
  block.replace(6 + 4, 4, QByteArray("\x7F\xFF\xFF\xF0", 4));
  return block;
}

// 65533 is the 65535 bytes a segment's length can state, less the two length bytes. The cut case
// keeps the 6-byte prefix, the 8-byte TIFF header, the 2-byte entry count and 5 bytes of the first
// entry. Type 4 (LONG) in place of 3 (SHORT), and any value outside 1 to 8, leave the picture as
// stored.
INSTANTIATE_TEST_SUITE_P(
    Values, OrientationTest,
    ::testing::Values(
        // The eight orientations, each undone for the preview.
        OrientationCase{"1_as_stored", {orientationBlock(1)}, kAsStored},
        OrientationCase{"2_mirrored_left_right", {orientationBlock(2)}, kMirroredLeftRight},
        OrientationCase{"3_turned_180", {orientationBlock(3)}, kTurned180},
        OrientationCase{"4_mirrored_top_bottom", {orientationBlock(4)}, kMirroredTopBottom},
        OrientationCase{"5_transposed", {orientationBlock(5)}, kTransposed},
        OrientationCase{"6_turned_clockwise", {orientationBlock(6)}, kTurnedClockwise},
        OrientationCase{"7_transversed", {orientationBlock(7)}, kTransversed},
        OrientationCase{"8_turned_anticlockwise", {orientationBlock(8)}, kTurnedAnticlockwise},
        // Intel byte order reads the same.
        OrientationCase{"little_endian_3", {orientationBlock(3, false)}, kTurned180},
        OrientationCase{"little_endian_6", {orientationBlock(6, false)}, kTurnedClockwise},
        OrientationCase{"little_endian_7", {orientationBlock(7, false)}, kTransversed},
        // Where the block sits among other APP1 segments.
        OrientationCase{"exif_after_xmp", {kXmp, orientationBlock(6)}, kTurnedClockwise},
        OrientationCase{"first_exif_block_counts",
                        {orientationBlock(6), orientationBlock(3)},
                        kTurnedClockwise},
        // The largest block a segment holds, spread over two reads of the file.
        OrientationCase{
            "block_of_65533_bytes", {paddedTo(orientationBlock(8), 65533)}, kTurnedAnticlockwise},
        // A directory claiming more entries than the block holds: libexif reads
        // those that are whole inside it.
        OrientationCase{"entry_count_65535_with_the_tag_inside",
                        {exifBlock({{kOrientationTag, 3, 1, 6}}, true, 65535)},
                        kTurnedClockwise},
        // No usable orientation: the picture as stored.
        OrientationCase{"entry_count_65535_without_the_tag",
                        {exifBlock({{0x010F, 3, 1, 6}}, true, 65535)},
                        kAsStored},
        OrientationCase{"no_exif", {}, kAsStored}, OrientationCase{"xmp_only", {kXmp}, kAsStored},
        OrientationCase{"value_0", {orientationBlock(0)}, kAsStored},
        OrientationCase{"value_9", {orientationBlock(9)}, kAsStored},
        OrientationCase{"value_65535", {orientationBlock(65535)}, kAsStored},
        OrientationCase{"value_as_long", {exifBlock({{kOrientationTag, 4, 1, 6}})}, kAsStored},
        OrientationCase{
            "no_tiff_header", {QByteArray("Exif\0\0", 6) + QByteArray(40, '\xA5')}, kAsStored},
        OrientationCase{"header_only", {QByteArray("Exif\0\0", 6)}, kAsStored},
        OrientationCase{
            "cut_in_the_directory", {orientationBlock(6).left(6 + 8 + 2 + 5)}, kAsStored},
        OrientationCase{"directory_beyond_the_block", {directoryBeyondTheBlock()}, kAsStored},
        OrientationCase{"value_count_of_a_billion",
                        {exifBlock({{kOrientationTag, 3, 1'000'000'000, 6}})},
                        kAsStored}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture on its side needs the box turned for the scaled decode: the
// preview must still be at least as large as the box shows it.
TEST_F(PictureLoadingTest, TurnedPictureDecodesNoSmallerThanTheBoxNeeds) {
  // The stored picture is 800 x 608. Orientation 6 shows it as 608 x 800.
  const struct {
    const char* name;
    int orientation;
    QSize fitInto;
    QSize expected;
  } cases[] = {{"as_stored_wide_box", 1, {250, 100}, {200, 152}},
               {"turned_wide_box", 6, {250, 100}, {76, 100}},
               {"turned_tall_box", 6, {100, 250}, {152, 200}},
               {"turned_box_larger_than_picture", 6, {1000, 1000}, {608, 800}}};
  // Encoded once. Each case only adds its own orientation block.
  const QByteArray stored = encode(fourCorners(800, 608), "JPG", 90);
  for (const auto& c : cases) {
    // Labels any failure with the case name, since all cases run inside one test.
    SCOPED_TRACE(c.name);
    // The same file name is rewritten for each case.
    const QString path = dir.write("photo.jpg", withApp1(stored, orientationBlock(c.orientation)));
    // For the turned wide box 250 x 100, the upright picture needs 76 x 100. The 1/8 decode gives
    // 100 x 76 stored, which is 76 x 100 once turned. The turned tall box 100 x 250 needs 100 x
    // 131, which takes 2/8: 200 x 152 stored, 152 x 200 turned.
    const QImage image = loadPicture(path, c.fitInto);
    EXPECT_EQ(image.size(), c.expected);
    const QSize upright = swapsSides(c.orientation) ? QSize(608, 800) : QSize(800, 608);
    // boundedTo keeps the needed size within the picture, because a box larger than the picture
    // never enlarges it. For 1000 x 1000 and orientation 6, the needed size is 608 x 800.
    const QSize needed = upright.scaled(c.fitInto, Qt::KeepAspectRatio).boundedTo(upright);
    EXPECT_GE(image.width(), needed.width());
    EXPECT_GE(image.height(), needed.height());
    // Top left of the upright picture: stored red, or blue once turned clockwise.
    EXPECT_TRUE(near(image.pixel(2, 2), c.orientation == 6 ? kBlue : kRed));
  }
}

// A block longer than a segment can hold never reaches libexif.
TEST(ExifOrientation, BlockOverTheCapIsNotRead) {
  // Padding keeps the orientation entry at the start, so the two blocks differ only in length: one
  // at the cap and one a byte over.
  const QByteArray atCap = paddedTo(orientationBlock(6), int(kMaxExifBytes));
  const QByteArray overCap = paddedTo(orientationBlock(6), int(kMaxExifBytes) + 1);
  EXPECT_EQ(exifOrientation(reinterpret_cast<const unsigned char*>(atCap.constData()),
                            std::size_t(atCap.size())),
            6);
  // A block over the cap yields 1, the picture as stored, even though the same orientation 6 entry
  // is inside.
  EXPECT_EQ(exifOrientation(reinterpret_cast<const unsigned char*>(overCap.constData()),
                            std::size_t(overCap.size())),
            1);
}

}  // namespace
