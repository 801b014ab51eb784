// Seekable byte streams: the body writer builds into a memory stream and the
// HTTP client sends any stream from position 0 to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zivazedo {

// Leaves the bytes a vector grows by uninitialised: the room WriteInPlace
// hands out is filled by the caller at once, so zeroing it first would cost a
// whole extra pass over a file's bytes.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class TStream {
 public:
  virtual ~TStream() = default;
  virtual std::int64_t Size() const = 0;
  virtual std::int64_t Position() const = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  // Reads up to count bytes at the position and advances it; returns the bytes read.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes count bytes at the position (overwriting and extending) and advances it.
  virtual void Write(const void* buffer, std::size_t count) = 0;
};

// A growable in-memory buffer with a size and a read/write position.
class TMemoryStream : public TStream {
 public:
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override;
  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;

  // Makes room for count bytes at the position, as if written, and returns
  // where they go; lets a caller read a file straight into the stream. The
  // room holds whatever was there before (nothing defined where the stream
  // grew): the caller fills it, or truncates what it could not fill.
  char* WriteInPlace(std::size_t count);
  // Drops everything from newSize on (used when filling in place fell short).
  void Truncate(std::size_t newSize);
  const char* Memory() const { return data_.data(); }
  void Reserve(std::size_t capacity) { data_.reserve(capacity); }

 private:
  std::vector<char, UninitialisedAllocator<char>> data_;
  std::int64_t position_ = 0;
};

}  // namespace zivazedo
