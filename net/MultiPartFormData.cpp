/*
 * Builds a multipart/form-data body in memory: the stream object appends each part at its current
 * position and ends with the closing delimiter. Every part is laid out as a fixed array of string
 * views, so one layout serves both to measure a part and to copy it in with a single growth of the
 * stream. The boundary is made from local time at construction and also goes into the Content-Type
 * value. Fields and files are appended in order, then Finish writes the close delimiter and
 * rewinds for reading; BuildUploadBody runs that sequence for one field and one file.
 */
#include "MultiPartFormData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace zivazedo {

namespace {

constexpr std::string_view kBoundaryPrefix = "---------------------------";  // 27 hyphens
constexpr std::string_view kDisposition = "Content-Disposition: form-data; name=\"";

// The pieces of a body. Each is laid out in one place only, and the same
// pieces give a part's length before it is written.
template <std::size_t N>
using Pieces = std::array<std::string_view, N>;

Pieces<8> FieldPart(bool first, std::string_view boundary, std::string_view name,
                    std::string_view value) {
  // Only the first part skips the leading CR LF; for every later part it ends the data of the part
  // before. Name and value are copied unescaped.
  return {first ? "" : "\r\n", "--", boundary, "\r\n", kDisposition, name, "\"\r\n\r\n", value};
}

Pieces<11> FilePartHead(std::string_view boundary, std::string_view name,
                        std::string_view escapedFileName, std::string_view contentType) {
  // Unlike FieldPart, always begins with CR LF, and AppendFileData leaves atStart_ as it is.
  return {"\r\n",
          "--",
          boundary,
          "\r\n",
          kDisposition,
          name,
          "\"; filename=\"",
          escapedFileName,
          "\"\r\nContent-Type: ",
          contentType,
          "\r\n\r\n"};
}

Pieces<5> CloseDelimiter(std::string_view boundary) {
  return {"\r\n", "--", boundary, "--", "\r\n"};
}

template <std::size_t N>
std::size_t LengthOf(const Pieces<N>& pieces) {
  std::size_t length = 0;
  for (const std::string_view piece : pieces) length += piece.size();
  return length;
}

// Writes the pieces at the stream's position, growing it once.
template <std::size_t N>
void WritePieces(TMemoryStream& stream, const Pieces<N>& pieces) {
  // The pointer from WriteInPlace is filled piece after piece with exactly LengthOf(pieces) bytes,
  // the length requested.
  char* out = stream.WriteInPlace(LengthOf(pieces));
  for (const std::string_view piece : pieces) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
}

// Writes value right-aligned and zero-padded in width digits, dropping any digits beyond the width
// from the left. Example: 7 with width 2 gives "07", 45 with width 3 gives "045", 123 with width 2
// gives "23".
void AppendDigits(std::string& out, int value, int width) {
  std::string digits(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  }
  out += digits;
}

void RequireRange(const char* field, int value, int low, int high) {
  if (value < low || value > high) {
    throw std::invalid_argument(std::string("boundary time: ") + field + " " +
                                std::to_string(value) + " out of range");
  }
}

// Reads errno when called, so it must follow the failing call before anything else can change
// errno.
std::string ErrnoText() { return std::generic_category().message(errno); }

std::string TooLargeText(std::int64_t maxBytes) {
  return "holds more than " + std::to_string(maxBytes) + " bytes";
}

// A regular file opened read-only, as a stream for AppendFileData. The
// descriptor is closed when the object goes, also when construction fails.
class ReadOnlyFile : public TStream {
 public:
  explicit ReadOnlyFile(const std::string& path) {
    // c_str() would end the path at a NUL and open a different file than the string names.
    if (path.find('\0') != std::string::npos) throw std::runtime_error("path holds a NUL byte");
    // O_NONBLOCK keeps open() from waiting for a writer when the path is a
    // FIFO; it has no effect on reading a regular file.
    descriptor_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor_.fd < 0) throw std::runtime_error(ErrnoText());
    struct stat status {};
    // fstat on the open descriptor, so type and size belong to the file actually opened, not to
    // whatever the path names later.
    if (::fstat(descriptor_.fd, &status) != 0) throw std::runtime_error(ErrnoText());
    if (!S_ISREG(status.st_mode)) throw std::runtime_error("not a regular file");
    // Taken once here; AppendFileData catches a file that has grown since by reading one byte past
    // it.
    size_ = static_cast<std::int64_t>(status.st_size);
  }

  std::int64_t Size() const override { return size_; }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override {
    if (::lseek(descriptor_.fd, static_cast<off_t>(position), SEEK_SET) < 0) {
      throw std::runtime_error(ErrnoText());
    }
    position_ = position;
  }
  std::size_t Read(void* buffer, std::size_t count) override {
    ssize_t n;
    do {
      // A read interrupted by a signal is retried; any other failure throws with the errno text,
      // and 0 means end of file.
      n = ::read(descriptor_.fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw std::runtime_error(ErrnoText());
    position_ += n;
    return static_cast<std::size_t>(n);
  }
  void Write(const void*, std::size_t) override {
    throw std::logic_error("the file is open for reading only");
  }

 private:
  struct Descriptor {
    int fd = -1;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } descriptor_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace

LocalTime CurrentLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto sinceEpoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  std::tm parts{};
  // localtime_r fills the caller's own struct rather than a shared static one.
  localtime_r(&seconds, &parts);
  LocalTime time;
  time.year = parts.tm_year + 1900;
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  time.second = parts.tm_sec;
  // The milliseconds come from the same clock reading as the seconds, so both describe one
  // instant.
  time.millisecond = static_cast<int>(sinceEpoch.count() % 1000);
  return time;
}

// Only double quote, CR and LF are replaced, the bytes that could end the quoted filename or the
// header line; a backslash or semicolon passes unchanged. Example: a"b gives a%22b.
std::string EscapeFileNameParameter(const std::string& fileName) {
  std::string escaped;
  escaped.reserve(fileName.size());
  for (const char c : fileName) {
    switch (c) {
      case '"':
        escaped += "%22";
        break;
      case '\r':
        escaped += "%0D";
        break;
      case '\n':
        escaped += "%0A";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

TMultiPartFormDataStream::TMultiPartFormDataStream() : TMultiPartFormDataStream(CurrentLocalTime) {}

// An empty clock falls back to CurrentLocalTime. A time out of range makes NewBoundary throw, so
// no stream is built.
TMultiPartFormDataStream::TMultiPartFormDataStream(const LocalClock& clock)
    : boundary_(NewBoundary(clock ? clock() : CurrentLocalTime())),
      contentTypeValue_("multipart/form-data; boundary=" + boundary_) {}

// Each field is range-checked before anything is built, so every AppendDigits call gets a
// non-negative value that fits its width once the year is taken modulo 100.
std::string TMultiPartFormDataStream::NewBoundary(const LocalTime& now) {
  RequireRange("year", now.year, 0, 9999);
  RequireRange("month", now.month, 1, 12);
  RequireRange("day", now.day, 1, 31);
  RequireRange("hour", now.hour, 0, 23);
  RequireRange("minute", now.minute, 0, 59);
  RequireRange("second", now.second, 0, 60);  // 60: a leap second
  RequireRange("millisecond", now.millisecond, 0, 999);
  // After the prefix come 15 digits: month, day, two-digit year, hour, minute and second two wide
  // each, then the millisecond three wide. Example: month 3 gives "03" and millisecond 45 gives
  // "045".
  std::string boundary(kBoundaryPrefix);
  boundary.reserve(kBoundaryPrefix.size() + 15);
  AppendDigits(boundary, now.month, 2);
  AppendDigits(boundary, now.day, 2);
  AppendDigits(boundary, now.year % 100, 2);
  AppendDigits(boundary, now.hour, 2);
  AppendDigits(boundary, now.minute, 2);
  AppendDigits(boundary, now.second, 2);
  AppendDigits(boundary, now.millisecond, 3);
  return boundary;
}

void TMultiPartFormDataStream::AppendField(const std::string& name, const std::string& value) {
  // atStart_ is cleared only after the write, so if it throws the next field still counts as the
  // first.
  WritePieces(*this, FieldPart(atStart_, boundary_, name, value));
  atStart_ = false;
}

void TMultiPartFormDataStream::AppendFileData(const std::string& name, const std::string& fileName,
                                              const std::string& contentType, TStream& source,
                                              std::int64_t maxBytes) {
  // Otherwise the body would read from its own buffer while growing it.
  if (&source == this) throw std::invalid_argument("a body cannot take itself as a file part");
  const std::string escapedFileName = EscapeFileNameParameter(fileName);
  const auto head = FilePartHead(boundary_, name, escapedFileName, contentType);
  const std::int64_t sourceSize = source.Size();
  // Checked before the cast to size_t below, which would turn a negative size into a huge one.
  if (sourceSize < 0) throw std::runtime_error("source has a negative size");
  const bool limited = maxBytes != kNoFileLimit;
  // Rejected from the reported size, before any byte of the part is written.
  if (limited && sourceSize > maxBytes) throw FileTooLarge(TooLargeText(maxBytes));
  const auto size = static_cast<std::size_t>(sourceSize);

  const auto start = static_cast<std::size_t>(Position());
  const auto sizeBefore = static_cast<std::size_t>(Size());
  // Room for this part and the closing delimiter that normally follows, so
  // the file's bytes are placed once and never moved.
  Reserve(start + LengthOf(head) + size + LengthOf(CloseDelimiter(boundary_)));
  try {
    WritePieces(*this, head);
    // Reads from the source's start, whatever position it had before.
    source.SetPosition(0);
    char* target = WriteInPlace(size);
    std::size_t done = 0;
    while (done < size) {
      const std::size_t n = source.Read(target + done, size - done);
      // A read of 0 bytes ends the loop; too few bytes fail just below.
      if (n == 0) break;
      done += n;
    }
    if (done < size) {
      throw std::runtime_error("ended after " + std::to_string(done) + " of " +
                               std::to_string(size) + " bytes");
    }
    // A source that yields more than its size (one that has grown since,
    // or a file of /proc that reports a size of 0) is caught by one byte
    // more, and never read further: its part would hold only a piece of it.
    char extra;
    if (source.Read(&extra, 1) > 0) {
      // A source exactly at the limit that yields more is over the limit, so it raises
      // FileTooLarge rather than the general error.
      if (limited && sourceSize == maxBytes) throw FileTooLarge(TooLargeText(maxBytes));
      throw std::runtime_error("holds more than its size of " + std::to_string(size) + " bytes");
    }
  } catch (...) {
    // Take back what this part added; the parts before it stay.
    Truncate(std::max(start, sizeBefore));
    // The position returns to where the part began, so a later append writes there.
    SetPosition(static_cast<std::int64_t>(start));
    throw;
  }
}

void TMultiPartFormDataStream::AppendFile(const std::string& name, const std::string& fileName,
                                          const std::string& contentType, std::int64_t maxBytes) {
  try {
    // The file closes when it leaves scope, after its bytes are copied or when an exception leaves
    // the block.
    ReadOnlyFile file(fileName);
    AppendFileData(name, fileName, contentType, file, maxBytes);
  } catch (const FileTooLarge& error) {
    throw FileTooLarge("file \"" + std::string(fileName.c_str()) + "\": " + error.what());
  } catch (const std::runtime_error& error) {
    // c_str(): a NUL in the path would cut the message short.
    throw std::runtime_error("cannot read file \"" + std::string(fileName.c_str()) +
                             "\": " + error.what());
  }
}

void TMultiPartFormDataStream::Finish() {
  WritePieces(*this, CloseDelimiter(boundary_));
  // Rewinds so the finished body is read from its first byte; atStart_ is reset for a field
  // written from there.
  SetPosition(0);
  atStart_ = true;
}

std::unique_ptr<TMultiPartFormDataStream> BuildUploadBody(const std::string& fieldName,
                                                          const std::string& path,
                                                          const LocalClock& clock,
                                                          std::int64_t maxFileBytes) {
  // An exception from any step leaves the function, and the unique_ptr frees the partial body.
  auto body = std::make_unique<TMultiPartFormDataStream>(clock);
  body->AppendField("_session", "fnnkr");
  // An empty content type still writes the Content-Type line, with nothing after the colon and
  // blank.
  body->AppendFile(fieldName, path, "", maxFileBytes);
  body->Finish();
  return body;
}

}  // namespace zivazedo
