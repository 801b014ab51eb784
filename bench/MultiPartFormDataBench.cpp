// Building the body of a 5,000,000-byte upload, next to a plain copy of the
// same bytes. A counting operator new reports how often and how much the
// building allocates.
#include "MultiPartFormData.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> allocatedBytes{0};
}  // namespace

// Not inlined: the compiler would otherwise see malloc() and free() meet new
// and delete expressions and warn about a mismatch the replacement makes right.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using zivazedo::TMemoryStream;
using zivazedo::TMultiPartFormDataStream;

constexpr std::size_t kFileSize = 5'000'000;
const std::string kPath = "/home/bewerber/Dokumente/Lebenslauf.pdf";

zivazedo::LocalTime FixedClock() { return {2026, 12, 6, 16, 20, 51, 42}; }

std::vector<char> FileBytes() {
  std::vector<char> bytes(kFileSize);
  for (std::size_t i = 0; i < kFileSize; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  return bytes;
}

// Counts the allocations made between construction and Report().
class AllocationCount {
 public:
  AllocationCount()
      : allocations_(allocations.load(std::memory_order_relaxed)),
        bytes_(allocatedBytes.load(std::memory_order_relaxed)) {}
  void Report(benchmark::State& state) const {
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(allocations.load(std::memory_order_relaxed) - allocations_),
        benchmark::Counter::kAvgIterations);
    state.counters["alloc_bytes"] = benchmark::Counter(
        static_cast<double>(allocatedBytes.load(std::memory_order_relaxed) - bytes_),
        benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  }

 private:
  std::size_t allocations_;
  std::size_t bytes_;
};

// A temporary file holding the bytes, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::vector<char>& bytes) {
    char pattern[] = "/tmp/multipart-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::perror("temp file");
      std::abort();
    }
    close(fd);
    path_ = pattern;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The floor to compare with: a copy of the file's bytes, into a buffer made
// once (new_buffer:0) or into a new one each time (new_buffer:1), as a body
// always fills fresh memory.
void Memcpy(benchmark::State& state) {
  const bool newBuffer = state.range(0) == 1;
  const std::vector<char> source = FileBytes();
  std::vector<char> kept(newBuffer ? 0 : kFileSize);
  const AllocationCount count;
  for (auto _ : state) {
    std::unique_ptr<char[]> made(newBuffer ? new char[kFileSize] : nullptr);
    char* target = newBuffer ? made.get() : kept.data();
    std::memcpy(target, source.data(), kFileSize);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
  count.Report(state);
}
BENCHMARK(Memcpy)->ArgName("new_buffer")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BodyFromMemoryStream(benchmark::State& state) {
  const std::vector<char> bytes = FileBytes();
  TMemoryStream source;
  source.Write(bytes.data(), bytes.size());
  const AllocationCount count;
  for (auto _ : state) {
    TMultiPartFormDataStream body(FixedClock);
    body.AppendField("_session", "fnnkr");
    body.AppendFileData("u1", kPath, "", source);
    body.Finish();
    benchmark::DoNotOptimize(body.Memory());
  }
  count.Report(state);
}
BENCHMARK(BodyFromMemoryStream)->Unit(benchmark::kMicrosecond);

void BodyFromFile(benchmark::State& state) {
  const TempFile file(FileBytes());
  const AllocationCount count;
  for (auto _ : state) {
    const auto body = zivazedo::BuildUploadBody("u1", file.Path(), FixedClock);
    benchmark::DoNotOptimize(body->Memory());
  }
  count.Report(state);
}
BENCHMARK(BodyFromFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
