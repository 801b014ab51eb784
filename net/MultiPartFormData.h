// The in-memory multipart/form-data body of one upload request, and the value
// of the Content-Type header that goes with it.
#pragma once

#include "Stream.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace zivazedo {

// A local date and time down to the millisecond (month 1-12, hour 0-23).
struct LocalTime {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

using LocalClock = std::function<LocalTime()>;

// The current local time of this machine, with milliseconds.
LocalTime CurrentLocalTime();

// The filename parameter of a part header is a quoted string: '"', CR and LF
// would end it early, so they go out as %22, %0D and %0A. Every other byte is
// written as it stands.
std::string EscapeFileNameParameter(const std::string& fileName);

// A file part refused because its source holds more bytes than allowed.
class FileTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No limit on the bytes of a file part.
constexpr std::int64_t kNoFileLimit = -1;

class TMultiPartFormDataStream : public TMemoryStream {
 public:
  // The boundary comes from the clock once, at construction.
  TMultiPartFormDataStream();
  explicit TMultiPartFormDataStream(const LocalClock& clock);

  const std::string& Boundary() const { return boundary_; }
  // "multipart/form-data; boundary=" + Boundary().
  const std::string& ContentTypeValue() const { return contentTypeValue_; }
  // True while the next field part is the first part of the body.
  bool AtStart() const { return atStart_; }

  // 27 hyphens and the time as month, day, two-digit year, hour, minute,
  // second (two digits each) and milliseconds (three): always 42 characters.
  // Throws std::invalid_argument for a field out of its range.
  static std::string NewBoundary(const LocalTime& now);

  // Writes a field part at the position; value goes out byte for byte.
  void AppendField(const std::string& name, const std::string& value);
  // Writes a file part at the position holding the whole of source, whatever
  // its position. Throws FileTooLarge if its size is more than maxBytes, or
  // it yields more at a size of exactly maxBytes, and std::runtime_error if it
  // yields fewer or more bytes than its size otherwise; at most its size + 1
  // bytes are read. What the call added is taken back on any error.
  void AppendFileData(const std::string& name, const std::string& fileName,
                      const std::string& contentType, TStream& source,
                      std::int64_t maxBytes = kNoFileLimit);
  // Reads the file at path fileName straight into a file part whose filename
  // parameter is that path. Throws std::runtime_error naming the file when it
  // cannot be opened or read, FileTooLarge when it holds more than maxBytes;
  // the parts written before stay in the stream.
  void AppendFile(const std::string& name, const std::string& fileName,
                  const std::string& contentType, std::int64_t maxBytes = kNoFileLimit);
  // Writes the closing delimiter and returns to position 0; the next field
  // part is again a first part.
  void Finish();

 private:
  std::string boundary_;
  std::string contentTypeValue_;
  bool atStart_ = true;
};

// The body of one upload: the field "_session" = "fnnkr", then the file at
// path as field fieldName with an empty content type, finished and at
// position 0. Throws std::runtime_error when the file cannot be read or
// yields another number of bytes than its size says, and FileTooLarge when it
// holds more than maxFileBytes now, whatever it held when it was chosen.
std::unique_ptr<TMultiPartFormDataStream> BuildUploadBody(
    const std::string& fieldName, const std::string& path,
    const LocalClock& clock = CurrentLocalTime, std::int64_t maxFileBytes = kNoFileLimit);

}  // namespace zivazedo
