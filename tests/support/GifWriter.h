// Writes a one-frame GIF of a solid colour and any size, for tests that need
// a GIF larger than the few bytes one can write by hand. The image data uses
// LZW without compression: a clear code before every two pixels keeps all
// codes three bits wide.
#pragma once

#include <QByteArray>
#include <QColor>

inline QByteArray solidGif(int width, int height, QColor color) {
  QByteArray gif("GIF89a");
  auto word = [&gif](int v) {
    gif.append(char(v & 0xFF));
    gif.append(char((v >> 8) & 0xFF));
  };
  word(width);
  word(height);
  gif.append("\xF1\x00\x00", 3);  // global palette of 4 entries
  const char palette[12] = {
      char(color.red()), char(color.green()), char(color.blue()), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  gif.append(palette, 12);
  gif.append(',');
  word(0);
  word(0);
  word(width);
  word(height);
  gif.append('\0');
  gif.append('\x02');  // minimum code size: clear = 4, end = 5, codes of 3 bits

  QByteArray data;
  quint32 bits = 0;
  int count = 0;
  auto code = [&](int c) {
    bits |= quint32(c) << count;
    count += 3;
    while (count >= 8) {
      data.append(char(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  const long long pixels = static_cast<long long>(width) * height;
  for (long long i = 0; i < pixels; ++i) {
    if (i % 2 == 0) code(4);
    code(0);
  }
  code(5);
  if (count > 0) data.append(char(bits & 0xFF));
  for (int i = 0; i < data.size(); i += 255) {
    const int n = qMin(255, int(data.size()) - i);
    gif.append(char(n));
    gif.append(data.constData() + i, n);
  }
  gif.append('\0');
  gif.append(';');
  return gif;
}
