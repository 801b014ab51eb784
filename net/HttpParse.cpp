/*
 * Turns raw response bytes into a status line, header fields and body bytes, and applies the rules
 * that read those fields. LineReader serves both ResponseHeadParser and ChunkedDecoder: each hands
 * it the caller's [begin, end) range and acts only on a complete line, so input may arrive split
 * at any byte. The head parser stops after the empty line and leaves begin on the first body byte.
 * PlanResponseBody then picks how the rest is read, and the remaining checks inspect the finished
 * field list without keeping state.
 */
#include "HttpParse.h"

#include "Ascii.h"

#include <algorithm>
#include <cstring>

namespace zivazedo {

namespace {

// Fifteen hexadecimal digits: far beyond any memory, and no sum of sizes
// can overflow.
constexpr std::uint64_t kMaxChunkSize = 0xFFFFFFFFFFFFFFF;

// Decimal digits up to the largest int64_t; text DigitsValue rejects gives no value, which
// PlanResponseBody treats like a missing Content-Length.
std::optional<std::uint64_t> NonNegativeNumber(const std::string& text) {
  return DigitsValue(text, 10, std::numeric_limits<std::int64_t>::max());
}

std::string Trimmed(std::string_view text) { return std::string(TrimBlankAndControl(text)); }

bool ContentRangeIsWhole(const std::string& value) {
  // An optional unit word ("bytes") before "first-last/length".
  std::string rest = value;
  const std::size_t blank = rest.find(' ');
  if (blank != std::string::npos) {
    // Keeps the text from the first blank on, dropping only the first word; the next line strips
    // the blanks left in front.
    rest = rest.substr(blank);
    rest.erase(0, rest.find_first_not_of(' '));
  }
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  const std::string range = rest.substr(0, slash);
  // The search starts at index 1, so a minus sign leading the first number is not taken as the
  // separator.
  const std::size_t dash = range.find('-', 1);
  if (dash == std::string::npos) return false;
  return ClampedWholeNumber(range.substr(0, dash)) && ClampedWholeNumber(range.substr(dash + 1)) &&
         ClampedWholeNumber(rest.substr(slash + 1));
}

}  // namespace

// Example: "HTTP/1.1 200 OK" gives start 9 and end 12, so "200" is read. With no third word, find
// returns npos and min clamps end to the size. One word only, or a second word DigitsValue
// rejects, gives -1.
int StatusCodeOf(const std::string& statusLine) {
  const std::size_t firstBlank = statusLine.find(' ');
  if (firstBlank == std::string::npos) return -1;
  const std::size_t start = statusLine.find_first_not_of(' ', firstBlank);
  if (start == std::string::npos) return -1;
  const std::size_t end = std::min(statusLine.find(' ', start), statusLine.size());
  const std::optional<std::uint64_t> code =
      DigitsValue(statusLine.substr(start, end - start), 10, std::numeric_limits<int>::max());
  return code ? static_cast<int>(*code) : -1;
}

const HeaderField* FindHeader(const std::vector<HeaderField>& fields, const std::string& name) {
  for (const HeaderField& field : fields) {
    if (EqualsIgnoringCase(field.name, name)) return &field;
  }
  return nullptr;
}

// The line from the last good result stays readable until this next call clears it; a partial line
// stays in line_ and is extended by the next buffer.
ParseResult LineReader::Consume(const char*& begin, const char* end) {
  if (complete_) {
    line_.clear();
    complete_ = false;
  }
  const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
  line_.append(begin, lf ? lf : end);
  begin = lf ? lf + 1 : end;
  // Checked before looking at the LF, so a line without one fails as soon as it passes the limit;
  // its bytes are consumed either way.
  if (line_.size() > maxLineLength_) return ParseResult::bad;
  if (!lf) return ParseResult::needMore;
  // Only one CR right before the LF is dropped; a CR elsewhere stays in the line.
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  complete_ = true;
  return ParseResult::good;
}

ResponseHeadParser::ResponseHeadParser(std::size_t maxLineLength, std::size_t maxHeadBytes)
    : lines_(maxLineLength), maxHeadBytes_(maxHeadBytes) {}

void ResponseHeadParser::Reset() {
  state_ = State::statusLine;
  lines_.Clear();
  headBytes_ = 0;
  head_ = ResponseHead();
  error_.clear();
}

ParseResult ResponseHeadParser::Fail(std::string error) {
  error_ = std::move(error);
  return ParseResult::bad;
}

// Every consumed byte, LF included, counts toward maxHeadBytes_, so a head spread over many calls
// is capped as a whole. The loop stops at done without touching later bytes, and an empty range
// returns needMore unless done.
ParseResult ResponseHeadParser::Parse(const char*& begin, const char* end) {
  while (state_ != State::done && begin < end) {
    const char* before = begin;
    const ParseResult line = lines_.Consume(begin, end);
    headBytes_ += static_cast<std::size_t>(begin - before);
    // Line length is checked before the head total, so a line breaking both reports as too long.
    if (line == ParseResult::bad) return Fail("response line too long");
    if (headBytes_ > maxHeadBytes_) return Fail("response head too large");
    if (line == ParseResult::needMore) return line;
    switch (state_) {
      case State::statusLine:
        head_.statusLine = lines_.line();
        // The status line is not validated; one with no number still moves on, with statusCode -1.
        head_.statusCode = StatusCodeOf(head_.statusLine);
        state_ = State::headerLine;
        break;
      case State::headerLine:
        if (lines_.line().empty()) {
          state_ = State::done;
        } else {
          TakeHeaderLine(lines_.line());
        }
        break;
      case State::done:
        break;
    }
  }
  return state_ == State::done ? ParseResult::good : ParseResult::needMore;
}

// Parse takes an empty line as the end of the head, so the line here is never empty and line[0]
// exists.
void ResponseHeadParser::TakeHeaderLine(const std::string& line) {
  std::vector<HeaderField>& fields = head_.fields;
  // A folded line with no header before it falls through and becomes its own field, its name
  // keeping the leading blank.
  if ((line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
    HeaderField& previous = fields.back();
    // Example: "X: a" then "  b" gives the value "a b".
    previous.value = Trimmed(previous.value + " " + Trimmed(line));
    return;
  }
  const std::size_t colon = line.find(':');
  HeaderField field;
  // Without a colon, substr(0, npos) takes the whole line as the name and the value stays empty.
  field.name = line.substr(0, colon);
  if (colon != std::string::npos) field.value = Trimmed(std::string_view(line).substr(colon + 1));
  fields.push_back(std::move(field));
}

ParseResult ChunkedDecoder::Fail(std::string error) {
  error_ = std::move(error);
  return ParseResult::bad;
}

// State survives between calls, so chunks may be split at any byte. Data bytes bypass LineReader
// and go straight into body; every other state reads one line. Once done, later calls return good
// and consume nothing.
ParseResult ChunkedDecoder::Parse(const char*& begin, const char* end, std::string& body) {
  while (state_ != State::done) {
    if (state_ == State::data) {
      const auto available = static_cast<std::uint64_t>(end - begin);
      // take never exceeds available, so the cast cannot lose bits even though remaining_ may be
      // far larger.
      const auto take = static_cast<std::size_t>(std::min(remaining_, available));
      body.append(begin, take);
      begin += take;
      remaining_ -= take;
      if (remaining_ > 0) return ParseResult::needMore;
      state_ = State::dataEnd;
      continue;
    }
    const ParseResult line = lines_.Consume(begin, end);
    if (line == ParseResult::bad) return Fail("chunk line too long");
    if (line == ParseResult::needMore) return line;
    switch (state_) {
      case State::sizeLine: {
        // A chunk extension (";name=value") does not belong to the size.
        const std::string& text = lines_.line();
        // Example: "1a;name=value" gives "1a", a chunk of 26 bytes.
        const std::string digits = text.substr(0, text.find_first_of(" ;"));
        // Only a size written wholly in hex digits can fail for its size; "zz" or an empty line
        // becomes 0 and ends the body.
        const bool hex = !digits.empty() &&
                         digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        const std::optional<std::uint64_t> size = DigitsValue(digits, 16, kMaxChunkSize);
        if (hex && !size) return Fail("chunk size too large: " + digits);
        remaining_ = size.value_or(0);
        state_ = remaining_ == 0 ? State::finalLine : State::data;
        break;
      }
      // The line after the data is consumed without checking that it is empty.
      case State::dataEnd:
        state_ = State::sizeLine;
        break;
      case State::finalLine:
        state_ = State::done;
        break;
      case State::data:
      case State::done:
        break;
    }
  }
  return ParseResult::good;
}

// A positive Content-Length wins even beside chunked, while Content-Length 0 with chunked gives
// chunked. Example: "12" gives contentLength 12; "abc" or no header, without chunked, gives
// untilClose.
BodyPlan PlanResponseBody(const std::vector<HeaderField>& fields) {
  const HeaderField* contentLength = FindHeader(fields, "Content-Length");
  const std::optional<std::uint64_t> length =
      contentLength ? NonNegativeNumber(contentLength->value) : std::nullopt;
  if (length && *length > 0) return {BodyFraming::contentLength, *length};
  const HeaderField* transferEncoding = FindHeader(fields, "Transfer-Encoding");
  // Plain substring search: the letters must be lower case, and any value containing them counts.
  if (transferEncoding && transferEncoding->value.find("chunked") != std::string::npos) {
    return {BodyFraming::chunked, 0};
  }
  if (!length) return {BodyFraming::untilClose, 0};
  return {BodyFraming::none, 0};
}

std::optional<std::string> CheckResponseHead(const std::vector<HeaderField>& fields) {
  if (const HeaderField* expires = FindHeader(fields, "Expires")) {
    // A value that is not a whole number, such as a date, gives no seconds and passes.
    const std::optional<std::int64_t> seconds = ClampedWholeNumber(expires->value);
    if (seconds && (*seconds >= 86400 || *seconds < -1)) {
      return "Expires out of range: " + expires->value;
    }
  }
  if (const HeaderField* range = FindHeader(fields, "Content-Range")) {
    if (!range->value.empty() && !ContentRangeIsWhole(range->value)) {
      return "Content-Range not a whole number: " + range->value;
    }
  }
  return std::nullopt;
}

Outcome DecideOutcome(int statusCode, const std::vector<HeaderField>& fields) {
  const HeaderField* location = FindHeader(fields, "Location");
  // A non-empty Location makes a redirect even with a 2xx status; 304 falls through and, being
  // outside 200..299, is a statusFailure.
  if ((statusCode >= 300 && statusCode <= 399 && statusCode != 304) ||
      (location && !location->value.empty())) {
    return Outcome::redirect;
  }
  if (statusCode < 200 || statusCode > 299) return Outcome::statusFailure;
  return Outcome::success;
}

bool AsksKeepAlive(const std::vector<HeaderField>& fields) {
  // Only the first field of each name is compared, and as a whole: "keep-alive, Upgrade" does not
  // count.
  for (const char* name : {"Connection", "Proxy-Connection"}) {
    const HeaderField* field = FindHeader(fields, name);
    if (field && EqualsIgnoringCase(field->value, "keep-alive")) return true;
  }
  return false;
}

bool OffersBasic(const std::vector<HeaderField>& fields, const std::string& challengeHeader) {
  // Every field with the challenge name is tried, not only the first. The first word runs to the
  // first blank, or is the whole value without one: "Basic realm=x" and "basic" both match.
  return std::any_of(fields.begin(), fields.end(), [&](const HeaderField& field) {
    return EqualsIgnoringCase(field.name, challengeHeader) &&
           EqualsIgnoringCase(field.value.substr(0, field.value.find(' ')), "Basic");
  });
}

}  // namespace zivazedo
