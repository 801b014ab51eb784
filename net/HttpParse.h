// The reading side of the upload POST as pure functions over bytes: response
// heads, chunked bodies and the rules that pick a body's framing and decide
// a response's outcome. Nothing here touches a socket, so tests and fuzz
// targets drive it with plain buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zivazedo {

// One response header: name as received (not trimmed), value with its
// continuation lines joined by one blank and trimmed of bytes <= 32.
struct HeaderField {
  std::string name;
  std::string value;
};

// Three-way result of feeding bytes to a parser.
enum class ParseResult { good, bad, needMore };

// The status code of a status line: its second word read as a decimal
// number, or -1 when it is not one.
int StatusCodeOf(const std::string& statusLine);

// First header of that name (compared without regard to letter case), or
// nullptr.
const HeaderField* FindHeader(const std::vector<HeaderField>& fields, const std::string& name);

struct ResponseHead {
  std::string statusLine;
  int statusCode = -1;
  std::vector<HeaderField> fields;  // in arrival order, continuation lines joined
};

// Reads lines ended by LF (one CR before it dropped). A line longer than the
// limit, a CR before the LF counted, is bad as soon as it is seen to be.
class LineReader {
 public:
  explicit LineReader(std::size_t maxLineLength) : maxLineLength_(maxLineLength) {}
  // Consumes bytes from [begin, end) up to and including one LF. Returns good
  // with the line in line(), needMore with everything consumed, or bad.
  ParseResult Consume(const char*& begin, const char* end);
  const std::string& line() const { return line_; }
  void Clear() { line_.clear(); }

 private:
  std::size_t maxLineLength_;
  std::string line_;
  bool complete_ = false;
};

// Parses one response head: the status line, then header lines up to the
// first empty line. A line that begins with a blank or a tab continues the
// header before it.
class ResponseHeadParser {
 public:
  static constexpr std::size_t kNoCap = std::numeric_limits<std::size_t>::max();

  explicit ResponseHeadParser(std::size_t maxLineLength, std::size_t maxHeadBytes = kNoCap);

  // Consumes bytes from [begin, end), leaving begin after the last one taken.
  // good: the head is complete in head(); bad: see error(); needMore: every
  // byte was taken and the head goes on.
  ParseResult Parse(const char*& begin, const char* end);
  // The connection closed: true when a status line had been read, so that
  // head() holds the header lines read so far (the head was cut off).
  bool HasStatusLine() const { return state_ != State::statusLine; }

  const ResponseHead& head() const { return head_; }
  const std::string& error() const { return error_; }
  // Starts over for the next head (after an interim response).
  void Reset();

 private:
  enum class State {
    statusLine,  // waiting for the status line
    headerLine,  // header lines until the empty line
    done,        // the empty line was read
  };
  ParseResult Fail(std::string error);
  void TakeHeaderLine(const std::string& line);

  State state_ = State::statusLine;
  LineReader lines_;
  std::size_t maxHeadBytes_;
  std::size_t headBytes_ = 0;
  ResponseHead head_;
  std::string error_;
};

// Decodes a chunked body: a size line (hexadecimal, up to the first blank or
// ";"; a size that is no number counts as 0), the data and the line after it,
// until the size 0 and exactly one more line. Trailer headers are not read.
class ChunkedDecoder {
 public:
  explicit ChunkedDecoder(std::size_t maxLineLength) : lines_(maxLineLength) {}

  // Consumes bytes from [begin, end), appending chunk data to body.
  ParseResult Parse(const char*& begin, const char* end, std::string& body);
  const std::string& error() const { return error_; }

 private:
  enum class State {
    sizeLine,   // the line holding the next chunk's size
    data,       // the chunk's bytes
    dataEnd,    // the line ending the chunk's data
    finalLine,  // the line after the size 0
    done,
  };
  ParseResult Fail(std::string error);

  State state_ = State::sizeLine;
  LineReader lines_;
  std::uint64_t remaining_ = 0;
  std::string error_;
};

// How a response body ends, by the first rule that applies.
enum class BodyFraming {
  contentLength,  // Content-Length above 0: that many bytes
  chunked,        // Transfer-Encoding holds "chunked" (in these letters)
  untilClose,     // no Content-Length, or not a non-negative number
  none,           // Content-Length 0
};

struct BodyPlan {
  BodyFraming framing = BodyFraming::untilClose;
  std::uint64_t length = 0;  // for contentLength
};

BodyPlan PlanResponseBody(const std::vector<HeaderField>& fields);

// The failure that a response's Expires or Content-Range header makes,
// whatever the status: Expires a whole number of 86400 or more, or negative
// other than -1; a Content-Range whose range ends or length are not whole
// numbers. Nothing when the head passes.
std::optional<std::string> CheckResponseHead(const std::vector<HeaderField>& fields);

enum class Outcome {
  redirect,       // 300..399 but 304, or a non-empty Location whatever the status
  statusFailure,  // any other status outside 200..299 (-1 included)
  success,
};

Outcome DecideOutcome(int statusCode, const std::vector<HeaderField>& fields);

// Connection or Proxy-Connection equals "keep-alive" (letter case aside).
bool AsksKeepAlive(const std::vector<HeaderField>& fields);

// A challenge header (WWW-Authenticate, Proxy-Authenticate) whose value
// starts with the word "Basic".
bool OffersBasic(const std::vector<HeaderField>& fields, const std::string& challengeHeader);

}  // namespace zivazedo
