// Small picture files built in memory for the tests.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QVector>
#include <QtEndian>
#include <utility>

namespace testpictures {

inline QByteArray encode(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

inline QByteArray progressiveJpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(true);
  writer.setQuality(95);
  writer.write(image);
  return bytes;
}

inline QImage filled(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// Left half red, right half blue: shows orientation and colour order at once.
inline QImage redBlue(int width, int height) {
  QImage image = filled(width, height, Qt::red);
  for (int y = 0; y < height; ++y)
    for (int x = width / 2; x < width; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
  return image;
}

// Rewrites the width and height in a baseline JPEG's frame header (SOF0).
inline QByteArray withJpegSize(QByteArray jpeg, int width, int height) {
  const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  if (sof < 0) return {};
  jpeg[sof + 5] = char(height >> 8);
  jpeg[sof + 6] = char(height & 0xFF);
  jpeg[sof + 7] = char(width >> 8);
  jpeg[sof + 8] = char(width & 0xFF);
  return jpeg;
}

// Rewrites the width and height in a BMP's info header.
inline QByteArray withBmpSize(QByteArray bmp, int width, int height) {
  for (int i = 0; i < 4; ++i) {
    bmp[18 + i] = char((width >> (8 * i)) & 0xFF);
    bmp[22 + i] = char((height >> (8 * i)) & 0xFF);
  }
  return bmp;
}

// An animated GIF of 1 x 1 frames. Each frame is (delay in 1/100 s, colour
// index into the palette black, red, green, blue).
inline QByteArray animatedGif(const QVector<std::pair<int, int>>& frames) {
  QByteArray gif("GIF89a");
  gif.append("\x01\x00\x01\x00", 4);                              // logical screen 1 x 1
  gif.append("\xF1\x00\x00", 3);                                  // global palette of 4 entries
  gif.append("\x00\x00\x00", 3);                                  // black
  gif.append("\xFF\x00\x00", 3);                                  // red
  gif.append("\x00\xFF\x00", 3);                                  // green
  gif.append("\x00\x00\xFF", 3);                                  // blue
  gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop forever
  for (const auto& [delay, index] : frames) {
    gif.append("\x21\xF9\x04\x00", 4);  // graphic control, no disposal
    gif.append(char(delay & 0xFF));
    gif.append(char(delay >> 8));
    gif.append("\x00\x00", 2);
    gif.append("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // image 1 x 1
    // LZW with 2-bit minimum code size: clear, the index, end.
    const char data = char(0x44 | (index << 3));
    gif.append("\x02\x02", 2);
    gif.append(data);
    gif.append("\x01\x00", 2);
  }
  gif.append(char(0x3B));
  return gif;
}

// Quadrants red (top left), green (top right), blue (bottom left) and white
// (bottom right). With sides that are multiples of 32 each quadrant is made
// of whole 16 x 16 blocks, so JPEG's colour subsampling keeps them apart.
inline QImage fourCorners(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      image.setPixel(x, y,
                     bottom ? (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255))
                            : (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)));
    }
  return image;
}

// One entry of a TIFF directory. A SHORT of count 1 sits in the first two
// bytes of the value field, anything else is written as a 32-bit number.
struct IfdField {
  quint16 tag;
  quint16 type;  // 3 SHORT, 4 LONG
  quint32 count;
  quint32 value;
};

constexpr quint16 kOrientationTag = 0x0112;

// The payload of an APP1 EXIF segment: "Exif\0\0", a TIFF header in the
// given byte order and IFD0 holding the fields, with no next directory.
// claimedEntries, when not negative, replaces the directory's entry count.
inline QByteArray exifBlock(const QVector<IfdField>& fields, bool bigEndian = true,
                            int claimedEntries = -1) {
  QByteArray tiff;
  const auto put16 = [&](quint16 v) {
    char b[2];
    bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
    tiff.append(b, 2);
  };
  const auto put32 = [&](quint32 v) {
    char b[4];
    bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
    tiff.append(b, 4);
  };
  tiff.append(bigEndian ? "MM" : "II");
  put16(42);
  put32(8);  // IFD0 right after the header
  put16(quint16(claimedEntries >= 0 ? claimedEntries : fields.size()));
  for (const IfdField& f : fields) {
    put16(f.tag);
    put16(f.type);
    put32(f.count);
    if (f.type == 3 && f.count == 1) {
      put16(quint16(f.value));
      put16(0);
    } else {
      put32(f.value);
    }
  }
  put32(0);
  return QByteArray("Exif\0\0", 6) + tiff;
}

inline QByteArray orientationBlock(int orientation, bool bigEndian = true) {
  return exifBlock({{kOrientationTag, 3, 1, quint32(orientation)}}, bigEndian);
}

// Puts an APP1 segment with the payload right after the JPEG's start marker,
// where cameras write it. A payload too long for one segment gives no file.
inline QByteArray withApp1(QByteArray jpeg, const QByteArray& payload) {
  const int length = payload.size() + 2;
  if (length > 0xFFFF) return {};
  jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload);
  return jpeg;
}

}  // namespace testpictures
