// Small picture files built in memory for the component tests.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QVector>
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

inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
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

}  // namespace testpictures
