// Previewing a photo: a 4000 x 3000 JPEG of about 2 MB, the largest photo the
// upload accepts, decoded for the two preview boxes; the same photo again with
// a camera's EXIF block (orientation 6, a thumbnail), turned upright. Peak memory is the rise
// of the process's resident high-water mark during one load, which the
// kernel lets us reset through /proc/self/clear_refs.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ExifOrientation.h"
#include "PictureBox.h"
#include "PictureLoading.h"

namespace {

QString photoPath;
QString turnedPhotoPath;
QByteArray exifPayload;
constexpr int kQuality = 70;

// A photo-like picture: smooth gradients with fine grain, so the encoder
// produces a file of about the size a camera's 2 MB JPEG has.
void makePhoto(int quality) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grain = int(random.bounded(24));
      line[x] =
          qRgb((x / 16 + grain) & 0xFF, (y / 12 + grain) & 0xFF, ((x + y) / 28 + grain) & 0xFF);
    }
  }
  QFile file(photoPath);
  file.open(QIODevice::WriteOnly);
  QImageWriter writer(&file, "jpeg");
  writer.setQuality(quality);
  writer.write(image);
}

// An EXIF block as a phone writes it, in Motorola order: IFD0 with a few
// text tags and the orientation, IFD1 pointing at a 160 x 120 thumbnail.
QByteArray cameraExif(int orientation) {
  QByteArray thumbnail;
  {
    QBuffer buffer(&thumbnail);
    buffer.open(QIODevice::WriteOnly);
    QImage small(160, 120, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    small.save(&buffer, "JPG", 80);
  }
  const QByteArray make("Zivazedo Kamera\0", 16);
  const QByteArray model("Bench 4000\0", 11);
  QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
  const auto put16 = [&](quint16 v) {
    char b[2];
    qToBigEndian(v, b);
    tiff.append(b, 2);
  };
  const auto put32 = [&](quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    tiff.append(b, 4);
  };
  const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
    put16(tag);
    put16(type);
    put32(count);
    put32(type == 3 ? value << 16 : value);
  };
  // Offsets count from the TIFF header: IFD0 (3 entries) at 8, IFD1 (2) after
  // it, then the texts and the thumbnail.
  const quint32 ifd1 = 8 + 2 + 3 * 12 + 4;
  const quint32 texts = ifd1 + 2 + 2 * 12 + 4;
  put16(3);
  entry(0x010F, 2, quint32(make.size()), texts);
  entry(0x0110, 2, quint32(model.size()), texts + quint32(make.size()));
  entry(0x0112, 3, 1, quint32(orientation));
  put32(ifd1);
  put16(2);
  entry(0x0201, 4, 1, texts + quint32(make.size() + model.size()));
  entry(0x0202, 4, 1, quint32(thumbnail.size()));
  put32(0);
  tiff += make + model + thumbnail;
  return QByteArray("Exif\0\0", 6) + tiff;
}

// The photo with the EXIF block in an APP1 segment right after its start.
void makeTurnedPhoto() {
  QFile in(photoPath);
  in.open(QIODevice::ReadOnly);
  QByteArray jpeg = in.readAll();
  const int length = exifPayload.size() + 2;
  jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exifPayload);
  QFile out(turnedPhotoPath);
  out.open(QIODevice::WriteOnly);
  out.write(jpeg);
}

long statusKiB(const char* key) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long value = -1;
  const size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, key, keyLength) == 0) value = std::atol(line + keyLength);
  std::fclose(status);
  return value;
}

bool resetPeak() {
  FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (!refs) return false;
  const bool ok = std::fputs("5", refs) >= 0;
  return std::fclose(refs) == 0 && ok;
}

// One more run of step outside the timing, for its peak memory. Freed heap is
// handed back first, so reuse of it does not hide the peak.
template <typename Step>
void countPeakRise(benchmark::State& state, Step step) {
  malloc_trim(0);
  if (resetPeak()) {
    const long before = statusKiB("VmRSS:");
    step();
    state.counters["peak_rise_KiB"] = double(statusKiB("VmHWM:") - before);
  }
}

void loadPreview(benchmark::State& state, QSize fitInto, const QString& path = photoPath) {
  QSize decoded;
  for (auto _ : state) {
    const QImage image = loadPicture(path, fitInto);
    decoded = image.size();
    benchmark::DoNotOptimize(image.constBits());
  }
  countPeakRise(state, [fitInto, path] {
    const QImage image = loadPicture(path, fitInto);
    benchmark::DoNotOptimize(image.constBits());
  });
  state.counters["decoded_w"] = decoded.width();
  state.counters["decoded_h"] = decoded.height();
  state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
}

// For comparison: Qt's own JPEG reader asked for the box's size directly.
void BM_QtReaderScaled169x175(benchmark::State& state) {
  for (auto _ : state) {
    QImageReader reader(photoPath, "jpeg");
    reader.setScaledSize(QSize(4000, 3000).scaled(QSize(169, 175), Qt::KeepAspectRatio));
    const QImage image = reader.read();
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_PreviewLarge169x175(benchmark::State& state) { loadPreview(state, QSize(169, 175)); }
void BM_PreviewSmall81x81(benchmark::State& state) { loadPreview(state, QSize(81, 81)); }
void BM_FullDecode(benchmark::State& state) { loadPreview(state, QSize()); }
void BM_PreviewTurned169x175(benchmark::State& state) {
  loadPreview(state, QSize(169, 175), turnedPhotoPath);
}

// libexif alone over the camera's block.
void BM_ExifOrientation(benchmark::State& state) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(exifPayload.constData());
  int orientation = 0;
  for (auto _ : state) {
    orientation = exifOrientation(bytes, std::size_t(exifPayload.size()));
    benchmark::DoNotOptimize(orientation);
  }
  state.counters["orientation"] = orientation;
  state.counters["block_bytes"] = exifPayload.size();
}

// The main window's preview step: one decode at the size the larger box
// needs, set into both boxes (169 x 175 and 81 x 81), each then painted,
// which scales the picture down into it.
void BM_PreviewBothBoxes(benchmark::State& state) {
  PictureBox large;
  large.resize(169, 175);
  PictureBox small;
  small.resize(81, 81);
  const auto step = [&] {
    const QImage picture = loadPicture(photoPath, large.size().expandedTo(small.size()));
    large.setPicture(picture);
    small.setPicture(picture);
    benchmark::DoNotOptimize(large.grab().cacheKey());
    benchmark::DoNotOptimize(small.grab().cacheKey());
  };
  for (auto _ : state) step();
  countPeakRise(state, [&] {
    large.clearPicture();
    small.clearPicture();
    step();
  });
}

BENCHMARK(BM_PreviewBothBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewLarge169x175)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewTurned169x175)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewSmall81x81)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReaderScaled169x175)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExifOrientation)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QTemporaryDir dir;
  photoPath = dir.filePath("photo.jpg");
  makePhoto(kQuality);
  turnedPhotoPath = dir.filePath("turned.jpg");
  exifPayload = cameraExif(6);
  makeTurnedPhoto();
  std::printf("photo: %lld bytes\n", static_cast<long long>(QFile(photoPath).size()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
