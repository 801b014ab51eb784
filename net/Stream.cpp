/*
 * A memory stream over a vector whose growth leaves bytes uninitialised: Write copies into the
 * room WriteInPlace makes, and Truncate drops what a caller could not fill.
 */
#include "Stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zivazedo {

void TMemoryStream::SetPosition(std::int64_t position) {
  if (position < 0) throw std::out_of_range("negative stream position");
  position_ = position;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  // SetPosition allows any position past the end; reading there yields 0 bytes.
  if (position_ >= Size()) return 0;
  const std::size_t available = static_cast<std::size_t>(Size() - position_);
  const std::size_t n = std::min(count, available);
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return;
  std::memcpy(WriteInPlace(count), buffer, count);
}

char* TMemoryStream::WriteInPlace(std::size_t count) {
  const std::size_t start = static_cast<std::size_t>(position_);
  const std::size_t oldSize = data_.size();
  // Example: size 4, position 10, count 3 resizes to 13, zeroes bytes 4 to 9 and returns data plus
  // 10.
  if (start + count > oldSize) {
    data_.resize(start + count);
    // A gap left by a position beyond the end reads as zeros, never as stale
    // heap memory.
    if (start > oldSize) std::memset(data_.data() + oldSize, 0, start - oldSize);
  }
  position_ += static_cast<std::int64_t>(count);
  return data_.data() + start;
}

void TMemoryStream::Truncate(std::size_t newSize) {
  if (newSize < data_.size()) data_.resize(newSize);
  // Example: size 100, position 100, Truncate(60) moves the position to 60, so the next write
  // appends.
  if (position_ > static_cast<std::int64_t>(data_.size())) position_ = Size();
}

}  // namespace zivazedo
