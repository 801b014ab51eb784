// Previewing a photo: a 4000 x 3000 JPEG of about 2 MB, the largest photo the
// upload accepts, decoded for the two preview boxes. Peak memory is the rise
// of the process's resident high-water mark during one load, which the
// kernel lets us reset through /proc/self/clear_refs.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PictureBox.h"
#include "PictureLoading.h"

namespace {

QString photoPath;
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

void loadPreview(benchmark::State& state, QSize fitInto) {
  QSize decoded;
  for (auto _ : state) {
    const QImage image = loadPicture(photoPath, fitInto);
    decoded = image.size();
    benchmark::DoNotOptimize(image.constBits());
  }
  countPeakRise(state, [fitInto] {
    const QImage image = loadPicture(photoPath, fitInto);
    benchmark::DoNotOptimize(image.constBits());
  });
  state.counters["decoded_w"] = decoded.width();
  state.counters["decoded_h"] = decoded.height();
  state.counters["file_MB"] = double(QFile(photoPath).size()) / 1e6;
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
BENCHMARK(BM_PreviewSmall81x81)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReaderScaled169x175)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QTemporaryDir dir;
  photoPath = dir.filePath("photo.jpg");
  makePhoto(kQuality);
  std::printf("photo: %lld bytes\n", static_cast<long long>(QFile(photoPath).size()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
