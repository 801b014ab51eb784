// The response-side parsers driven with plain bytes: status lines, heads,
// chunked bodies and the rules that read header values.
#include "HttpParse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zivazedo;
using ::testing::ElementsAre;
using ::testing::Field;

namespace {

// Gives each parameterised case the name from its table row, so a failing row shows up under that
// name. gtest accepts only letters, digits and underscores in these names, and every row here
// keeps to that.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Builds a header list from name/value literal pairs in the order given. Order matters because
// several rules under test read only the first matching field.
std::vector<HeaderField> Fields(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<HeaderField> fields;
  for (const auto& [name, value] : pairs) fields.push_back({name, value});
  return fields;
}

// Matches one HeaderField on both name and value, each compared exactly, letter case included.
auto IsField(const std::string& name, const std::string& value) {
  return ::testing::AllOf(Field(&HeaderField::name, name), Field(&HeaderField::value, value));
}

// --- status code -----------------------------------------------------------

struct StatusCase {
  const char* name;
  std::string line;
  // The value StatusCodeOf must return; -1 marks a line it must refuse.
  int code;
};

class StatusCodeTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusCodeTable, ReadsTheSecondWord) {
  // The line goes into the failure message because some rows differ only by blanks or zeros that
  // the row name alone does not show.
  EXPECT_EQ(StatusCodeOf(GetParam().line), GetParam().code) << "line: " << GetParam().line;
}

// The rows pin down the rule. The status is the second word, any run of blanks separates words,
// the version is not checked, and the word must be unsigned decimal digits only. Leading zeros are
// skipped before the size check. So 22 digits meaning 200 pass, while 2000000000000, alone or
// behind zeros, fails as too large for an int.
INSTANTIATE_TEST_SUITE_P(
    Lines, StatusCodeTable,
    ::testing::Values(StatusCase{"WithReason", "HTTP/1.1 200 OK", 200},
                      StatusCase{"WithoutReason", "HTTP/1.0 200", 200},
                      StatusCase{"SeveralBlanks", "HTTP/1.1   404 Not Found", 404},
                      StatusCase{"VersionIgnored", "HTTP/9.9 201 Created", 201},
                      StatusCase{"NotANumber", "HTTP/1.1 abc OK", -1},
                      StatusCase{"LettersInNumber", "HTTP/1.1 2OO OK", -1},
                      StatusCase{"Signed", "HTTP/1.1 +200 OK", -1},
                      StatusCase{"NoSecondWord", "HTTP/1.1", -1},
                      StatusCase{"OnlyBlankAfterVersion", "HTTP/1.1 ", -1},
                      StatusCase{"Empty", "", -1},
                      StatusCase{"TooManyDigits", "HTTP/1.1 2000000000000 OK", -1},
                      StatusCase{"LeadingZeros", "HTTP/1.1 0000000000000000000200 OK", 200},
                      StatusCase{"ZerosBeyondAnInt", "HTTP/1.1 000000000002000000000000 OK", -1}),
    CaseName<StatusCase>);

// --- response head -----------------------------------------------------------

struct HeadOutcome {
  ParseResult result;
  ResponseHead head;
  // How far the parser moved the read pointer, counted from the start of the input; it shows where
  // the parser decided the head ends.
  std::size_t consumed;
};

// Feeds the bytes in pieces of the given size, as a socket might deliver them.
HeadOutcome ParseHead(const std::string& bytes, std::size_t piece,
                      std::size_t maxHeadBytes = ResponseHeadParser::kNoCap) {
  // 16384 is the per-line limit the limit table below relies on. The second argument caps the
  // whole head and defaults to no cap.
  ResponseHeadParser parser(16384, maxHeadBytes);
  const char* begin = bytes.data();
  const char* const end = begin + bytes.size();
  ParseResult result = ParseResult::needMore;
  // Parse takes begin by reference and advances it over what it used, so each round hands on only
  // the rest. The loop ends once the parser says good or bad, or when the bytes run out while it
  // still wants more.
  while (begin < end && result == ParseResult::needMore) {
    const char* pieceEnd = begin + std::min<std::size_t>(piece, end - begin);
    result = parser.Parse(begin, pieceEnd);
  }
  // head() is copied into the outcome here, while the parser that owns it is still alive.
  return {result, parser.head(), static_cast<std::size_t>(begin - bytes.data())};
}

struct HeadCase {
  const char* name;
  std::string bytes;
  std::string statusLine;
  std::vector<HeaderField> fields;
};

class ResponseHeadTable : public ::testing::TestWithParam<HeadCase> {};

TEST_P(ResponseHeadTable, ReadsTheSameWhateverThePieces) {
  const HeadCase& c = GetParam();
  // Three feeds: everything at once, one byte at a time, and pieces of 7 that end inside names and
  // line endings. No result may depend on where a piece ends.
  for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{7}}) {
    // BODY after the head must not be read as part of it; the parser has to stop right after the
    // blank line.
    const HeadOutcome outcome = ParseHead(c.bytes + "BODY", piece);
    ASSERT_EQ(outcome.result, ParseResult::good) << "piece " << piece;
    EXPECT_EQ(outcome.head.statusLine, c.statusLine) << "piece " << piece;
    ASSERT_EQ(outcome.head.fields.size(), c.fields.size()) << "piece " << piece;
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_THAT(outcome.head.fields[i], IsField(c.fields[i].name, c.fields[i].value))
          << "field " << i << ", piece " << piece;
    }
    EXPECT_EQ(outcome.consumed, c.bytes.size()) << "the body must stay unread";
  }
}

// A line may end in LF or CRLF, and only one CR before the LF is dropped, which is why that status
// line keeps its second CR. A line starting with a blank or tab continues the previous value,
// joined by one blank in place of its leading whitespace. Values are trimmed of blanks, tabs and
// control bytes at both ends, but names keep their blanks. A line without a colon becomes a name
// with an empty value, and only the first colon splits.
INSTANTIATE_TEST_SUITE_P(
    Heads, ResponseHeadTable,
    ::testing::Values(
        HeadCase{"CrLf", "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n\r\n", "HTTP/1.1 200 OK",
                 Fields({{"A", "1"}, {"B", "2"}})},
        HeadCase{"LfOnly", "HTTP/1.1 200 OK\nA: 1\nB: 2\n\n", "HTTP/1.1 200 OK",
                 Fields({{"A", "1"}, {"B", "2"}})},
        HeadCase{"OnlyOneCrDropped", "HTTP/1.0 200 OK\r\r\nA: x\r\r\n\r\n", "HTTP/1.0 200 OK\r",
                 Fields({{"A", "x"}})},
        HeadCase{"ContinuationLines",
                 "HTTP/1.1 200 OK\r\nSet-Cookie: a=1;\r\n   path=/\r\n\tsecure\r\nB: 2\r\n\r\n",
                 "HTTP/1.1 200 OK", Fields({{"Set-Cookie", "a=1; path=/ secure"}, {"B", "2"}})},
        HeadCase{"ValueTrimmedNameNot", "HTTP/1.1 200 OK\r\nLocation : \t x \x01\r\n\r\n",
                 "HTTP/1.1 200 OK", Fields({{"Location ", "x"}})},
        HeadCase{"LineWithoutColon", "HTTP/1.1 200 OK\r\nnonsense\r\nC:\r\n\r\n", "HTTP/1.1 200 OK",
                 Fields({{"nonsense", ""}, {"C", ""}})},
        HeadCase{"ColonInValue", "HTTP/1.1 200 OK\r\nDate: 10:20:30\r\n\r\n", "HTTP/1.1 200 OK",
                 Fields({{"Date", "10:20:30"}})},
        HeadCase{"NoHeaders", "HTTP/1.0 204\r\n\r\n", "HTTP/1.0 204", {}}),
    CaseName<HeadCase>);

struct LineLimitCase {
  const char* name;
  std::string bytes;
  // The outcome of the whole feed: good when every line fits the limit, bad when one does not.
  ParseResult result;
};

class ResponseLineLimitTable : public ::testing::TestWithParam<LineLimitCase> {};

TEST_P(ResponseLineLimitTable, FailsLinesOver16384Bytes) {
  // Whole and in 4096-byte pieces, so the limit is counted across calls and not per call.
  for (const std::size_t piece : {GetParam().bytes.size(), std::size_t{4096}}) {
    EXPECT_EQ(ParseHead(GetParam().bytes, piece).result, GetParam().result) << "piece " << piece;
  }
}

// 17 bytes of status line put in front of each over-long header row.
const std::string kStatus = "HTTP/1.1 200 OK\r\n";

// The limit counts a line's bytes before the LF, CR included. "X: " plus 16381 letters is 16384
// bytes and passes with a bare LF, but fails once a CR makes it 16385. The status-line row is 13
// bytes of prefix plus 16372 letters, again 16385.
INSTANTIATE_TEST_SUITE_P(
    Limits, ResponseLineLimitTable,
    ::testing::Values(
        LineLimitCase{"HeaderOf16384WithLf", kStatus + "X: " + std::string(16381, 'a') + "\n\n",
                      ParseResult::good},
        LineLimitCase{"HeaderOf16384PlusCr", kStatus + "X: " + std::string(16381, 'a') + "\r\n\r\n",
                      ParseResult::bad},
        LineLimitCase{"HeaderOf16385", kStatus + "X: " + std::string(16382, 'a') + "\r\n\r\n",
                      ParseResult::bad},
        LineLimitCase{"StatusLineOf16385", "HTTP/1.1 200 " + std::string(16372, 'a') + "\n\n",
                      ParseResult::bad},
        // Bad as soon as the line is too long, without waiting for its end.
        LineLimitCase{"EndlessLine", kStatus + std::string(20000, 'a'), ParseResult::bad}),
    CaseName<LineLimitCase>);

TEST(ResponseHeadParser, CapsTheWholeHead) {
  const std::string head = "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n\r\n";
  // This head is 17 + 6 + 6 + 2 = 31 bytes, final blank line included, so a cap of 31 just fits
  // and 30 fails.
  EXPECT_EQ(ParseHead(head, head.size(), head.size()).result, ParseResult::good);
  EXPECT_EQ(ParseHead(head, head.size(), head.size() - 1).result, ParseResult::bad);
}

// HasStatusLine lets a caller tell a connection that closed mid-head from one that sent nothing at
// all.
TEST(ResponseHeadParser, TellsAHeadCutOffFromNoResponse) {
  ResponseHeadParser parser(16384);
  const std::string partial = "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2";
  const char* begin = partial.data();
  EXPECT_FALSE(parser.HasStatusLine());
  EXPECT_EQ(parser.Parse(begin, partial.data() + partial.size()), ParseResult::needMore);
  EXPECT_TRUE(parser.HasStatusLine());
  // The finished line "A: 1" is kept although the head is not done; "B: 2" still lacks its line
  // end and is not yet a field.
  EXPECT_THAT(parser.head().fields, ElementsAre(IsField("A", "1")));

  // After an interim response the parser starts over with nothing carried on.
  parser.Reset();
  // Reset clears the status line as well as the fields.
  EXPECT_FALSE(parser.HasStatusLine());
  const std::string next = "HTTP/1.1 200 OK\r\n\r\n";
  begin = next.data();
  EXPECT_EQ(parser.Parse(begin, begin + next.size()), ParseResult::good);
  EXPECT_TRUE(parser.head().fields.empty());
}

TEST(FindHeader, FirstOccurrenceWinsLetterCaseAside) {
  const auto fields = Fields({{"content-length", "5"}, {"Content-Length", "9"}, {"X", "y"}});
  // FindHeader returns a pointer into the list, or null when no name matches; the ASSERT guards
  // the dereference below.
  ASSERT_NE(FindHeader(fields, "CONTENT-LENGTH"), nullptr);
  // Names match regardless of letter case, and the first of the two Content-Length fields is
  // returned, not the later 9.
  EXPECT_EQ(FindHeader(fields, "CONTENT-LENGTH")->value, "5");
  EXPECT_EQ(FindHeader(fields, "Content-Type"), nullptr);
}

// --- chunked bodies ---------------------------------------------------------

struct ChunkedCase {
  const char* name;
  std::string bytes;
  ParseResult result;
  std::string body;
  std::size_t leftOver;  // bytes after the end of the body, for a good result
};

class ChunkedTable : public ::testing::TestWithParam<ChunkedCase> {};

TEST_P(ChunkedTable, DecodesWhateverThePieces) {
  const ChunkedCase& c = GetParam();
  // Pieces of 1 and 3 cut through size lines, CRLFs and data, so the decoder must keep its place
  // between calls.
  for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{3}}) {
    // A fresh decoder for each feed, since it carries state from one call to the next. 16384
    // limits the size line, as the SizeLineTooLong row shows.
    ChunkedDecoder decoder(16384);
    std::string body;
    const char* begin = c.bytes.data();
    const char* const end = begin + c.bytes.size();
    ParseResult result = ParseResult::needMore;
    while (begin < end && result == ParseResult::needMore) {
      // Decoded data is appended to body as it arrives, so part of a chunk cut short is already
      // there when the result is needMore.
      result = decoder.Parse(begin, begin + std::min<std::size_t>(piece, end - begin), body);
    }
    // error() adds the decoder's own reason to the failure message.
    EXPECT_EQ(result, c.result) << "piece " << piece << ": " << decoder.error();
    EXPECT_EQ(body, c.body) << "piece " << piece;
    if (c.result == ParseResult::good) {
      // The decoder must stop right at the end of the body and leave later bytes, such as a next
      // response, unread.
      EXPECT_EQ(static_cast<std::size_t>(end - begin), c.leftOver) << "piece " << piece;
    }
  }
}

// Sizes are hex in either letter case, and a size ends at the first byte that is not a hex digit,
// so blanks and extensions after it are skipped. A size with no hex digit reads as zero and ends
// the body. After the zero-size chunk, exactly one more line is consumed whatever it holds: in
// SizeNotHexEnds that is "abc", leaving the 4 bytes "rest", and a trailer line leaves the final
// CRLF, 2 bytes. Leading zeros do not count toward the size limit, but 17 significant hex digits
// are bad.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ChunkedTable,
    ::testing::Values(
        ChunkedCase{"TwoChunks", "5\r\nHello\r\n7\r\n, World\r\n0\r\n\r\n", ParseResult::good,
                    "Hello, World", 0},
        ChunkedCase{"HexSizes", "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n",
                    ParseResult::good, "0123456789abcdefghij", 0},
        ChunkedCase{"LfOnly", "3\nabc\n0\n\n", ParseResult::good, "abc", 0},
        ChunkedCase{"BlankEndsSize", "3 junk\r\nabc\r\n0\r\n\r\n", ParseResult::good, "abc", 0},
        ChunkedCase{"ExtensionIgnored", "3;name=value\r\nabc\r\n0\r\n\r\n", ParseResult::good,
                    "abc", 0},
        ChunkedCase{"SizeNotHexEnds", "zz\r\nabc\r\nrest", ParseResult::good, "", 4},
        ChunkedCase{"OnlyOneLineAfterZero", "2\r\nab\r\n0\r\nTrailer: x\r\n\r\n", ParseResult::good,
                    "ab", 2},
        ChunkedCase{"BytesAfterTheEndStay", "1\r\nx\r\n0\r\n\r\nNEXT", ParseResult::good, "x", 4},
        ChunkedCase{"CutInData", "5\r\nab", ParseResult::needMore, "ab", 0},
        ChunkedCase{"CutBeforeFinalLine", "1\r\nx\r\n0\r\n", ParseResult::needMore, "x", 0},
        ChunkedCase{"SizeWithLeadingZeros", "0000000000000000000005\r\nhello\r\n0\r\n\r\n",
                    ParseResult::good, "hello", 0},
        ChunkedCase{"ZeroWithManyDigits", "1\r\nx\r\n00000000000000000000\r\n\r\n",
                    ParseResult::good, "x", 0},
        ChunkedCase{"SizeTooLarge", "10000000000000000\r\n", ParseResult::bad, "", 0},
        ChunkedCase{"SizeTooLargeAfterZeros", "000000000010000000000000000\r\n", ParseResult::bad,
                    "", 0},
        ChunkedCase{"SizeLineTooLong", std::string(16385, '0') + "\r\n", ParseResult::bad, "", 0}),
    CaseName<ChunkedCase>);

// --- header rules -----------------------------------------------------------

struct PlanCase {
  const char* name;
  std::vector<HeaderField> fields;
  BodyFraming framing;
  // Checked too, and 0 for every framing other than contentLength.
  std::uint64_t length;
};

class BodyPlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BodyPlanTable, TakesTheFirstRuleThatApplies) {
  // The plan is made from the fields alone; no status takes part.
  const BodyPlan plan = PlanResponseBody(GetParam().fields);
  EXPECT_EQ(plan.framing, GetParam().framing);
  EXPECT_EQ(plan.length, GetParam().length);
}

// Order seen in the rows: a Content-Length that reads as a positive number wins, even over
// chunked. Next comes the exact lower-case token chunked anywhere in a Transfer-Encoding list,
// then a length of zero meaning no body; otherwise the body runs until close. Only the first
// Content-Length is read. A length must be unsigned digits that fit 64 bits, with leading zeros
// ignored, so 10^18 passes while twenty nines fall back to untilClose.
INSTANTIATE_TEST_SUITE_P(
    Rules, BodyPlanTable,
    ::testing::Values(
        PlanCase{"Length", Fields({{"Content-Length", "100"}}), BodyFraming::contentLength, 100},
        PlanCase{"LengthBeatsChunked",
                 Fields({{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}),
                 BodyFraming::contentLength, 5},
        PlanCase{"FirstLengthCounts", Fields({{"Content-Length", "5"}, {"Content-Length", "0"}}),
                 BodyFraming::contentLength, 5},
        PlanCase{"Chunked", Fields({{"Transfer-Encoding", "chunked"}}), BodyFraming::chunked, 0},
        PlanCase{"ChunkedInAList", Fields({{"transfer-encoding", "gzip, chunked"}}),
                 BodyFraming::chunked, 0},
        PlanCase{"ChunkedBeatsZeroLength",
                 Fields({{"Content-Length", "0"}, {"Transfer-Encoding", "chunked"}}),
                 BodyFraming::chunked, 0},
        PlanCase{"CapitalChunkedIsNot", Fields({{"Transfer-Encoding", "Chunked"}}),
                 BodyFraming::untilClose, 0},
        PlanCase{"NoHeaders", {}, BodyFraming::untilClose, 0},
        PlanCase{"NegativeLength", Fields({{"Content-Length", "-5"}}), BodyFraming::untilClose, 0},
        PlanCase{"LengthNotANumber", Fields({{"Content-Length", "12abc"}}), BodyFraming::untilClose,
                 0},
        PlanCase{"ZeroLength", Fields({{"Content-Length", "0"}}), BodyFraming::none, 0},
        PlanCase{"LengthWithLeadingZeros", Fields({{"Content-Length", "0000000000000000000005"}}),
                 BodyFraming::contentLength, 5},
        PlanCase{"ZeroWithManyDigits", Fields({{"Content-Length", "00000000000000000000000"}}),
                 BodyFraming::none, 0},
        PlanCase{"LengthOf19Digits", Fields({{"Content-Length", "1000000000000000000"}}),
                 BodyFraming::contentLength, 1000000000000000000},
        PlanCase{"LengthBeyond64Bits", Fields({{"Content-Length", "99999999999999999999"}}),
                 BodyFraming::untilClose, 0}),
    CaseName<PlanCase>);

struct OutcomeCase {
  const char* name;
  int status;
  std::vector<HeaderField> fields;
  // Expected from the status and the fields together.
  Outcome outcome;
};

class OutcomeTable : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTable, DecidesByStatusAndLocation) {
  EXPECT_EQ(DecideOutcome(GetParam().status, GetParam().fields), GetParam().outcome);
}

// A 2xx is success unless a non-empty Location, in any letter case, makes it a redirect. Every 3xx
// except 304 is a redirect, with or without Location. 1xx, 304, 4xx, 5xx and the -1 that
// StatusCodeOf gives for an unreadable line are status failures.
INSTANTIATE_TEST_SUITE_P(
    Statuses, OutcomeTable,
    ::testing::Values(
        OutcomeCase{"Ok", 200, {}, Outcome::success},
        OutcomeCase{"NoContent", 204, {}, Outcome::success},
        OutcomeCase{"Last2xx", 299, {}, Outcome::success},
        OutcomeCase{"OkWithLocation", 200, Fields({{"Location", "/x"}}), Outcome::redirect},
        OutcomeCase{"CreatedWithLocation", 201, Fields({{"location", "/x"}}), Outcome::redirect},
        OutcomeCase{"OkWithEmptyLocation", 200, Fields({{"Location", ""}}), Outcome::success},
        OutcomeCase{"First3xx", 300, {}, Outcome::redirect},
        OutcomeCase{"Found", 302, Fields({{"Location", "http://elsewhere/"}}), Outcome::redirect},
        OutcomeCase{"Last3xx", 399, {}, Outcome::redirect},
        OutcomeCase{"NotModified", 304, {}, Outcome::statusFailure},
        OutcomeCase{"Continue", 100, {}, Outcome::statusFailure},
        OutcomeCase{"Last1xx", 199, {}, Outcome::statusFailure},
        OutcomeCase{"Unauthorized", 401, {}, Outcome::statusFailure},
        OutcomeCase{"ProxyAuth", 407, {}, Outcome::statusFailure},
        OutcomeCase{"ServerError", 500, {}, Outcome::statusFailure},
        OutcomeCase{"NoStatus", -1, {}, Outcome::statusFailure}),
    CaseName<OutcomeCase>);

// The yes/no rules over a response's header values, one row per value.
struct HeaderRuleCase {
  const char* name;
  // The function this row checks, so rows for different rules share one table.
  bool (*rule)(const std::vector<HeaderField>&);
  std::vector<HeaderField> fields;
  bool holds;
};

// Turns CheckResponseHead, which returns an optional reason, into the yes/no shape of the table:
// true means a reason was given.
bool FailsTheRequest(const std::vector<HeaderField>& fields) {
  return CheckResponseHead(fields).has_value();
}

class HeaderRuleTable : public ::testing::TestWithParam<HeaderRuleCase> {};

TEST_P(HeaderRuleTable, HoldsOnlyForTheListedValues) {
  // Expires: -1, 0, 86399 and a date pass, while 86400, -2 and a number beyond any integer fail,
  // and only the first Expires field is read. Content-Range passes when empty or shaped
  // start-end/length in whole numbers, with the unit word optional. A star length, a missing
  // length or dash, or a start that is not a number fails. AsksKeepAlive compares the whole value,
  // letter case aside, so a list holding keep-alive does not count, and only the first Connection
  // field is read.
  EXPECT_EQ(GetParam().rule(GetParam().fields), GetParam().holds);
}

// Expires and Content-Range fail a request whatever its status; only
// "keep-alive" in Connection or Proxy-Connection keeps a connection.
INSTANTIATE_TEST_SUITE_P(
    Values, HeaderRuleTable,
    ::testing::Values(
        HeaderRuleCase{"ExpiresZero", FailsTheRequest, Fields({{"Expires", "0"}}), false},
        HeaderRuleCase{"ExpiresMinusOne", FailsTheRequest, Fields({{"Expires", "-1"}}), false},
        HeaderRuleCase{"Expires86399", FailsTheRequest, Fields({{"Expires", "86399"}}), false},
        HeaderRuleCase{"Expires86400", FailsTheRequest, Fields({{"Expires", "86400"}}), true},
        HeaderRuleCase{"ExpiresHuge", FailsTheRequest,
                       Fields({{"expires", "99999999999999999999999"}}), true},
        HeaderRuleCase{"ExpiresMinusTwo", FailsTheRequest, Fields({{"Expires", "-2"}}), true},
        HeaderRuleCase{"ExpiresDate", FailsTheRequest,
                       Fields({{"Expires", "Thu, 01 Dec 2094 16:00:00 GMT"}}), false},
        HeaderRuleCase{"FirstExpiresCounts", FailsTheRequest,
                       Fields({{"Expires", "0"}, {"Expires", "86400"}}), false},
        HeaderRuleCase{"RangeWhole", FailsTheRequest, Fields({{"Content-Range", "bytes 0-99/200"}}),
                       false},
        HeaderRuleCase{"RangeWithoutUnit", FailsTheRequest, Fields({{"Content-Range", "0-99/200"}}),
                       false},
        HeaderRuleCase{"RangeEmpty", FailsTheRequest, Fields({{"Content-Range", ""}}), false},
        HeaderRuleCase{"RangeStartNotWhole", FailsTheRequest,
                       Fields({{"Content-Range", "bytes x-99/200"}}), true},
        HeaderRuleCase{"RangeLengthStar", FailsTheRequest,
                       Fields({{"Content-Range", "bytes 0-99/*"}}), true},
        HeaderRuleCase{"RangeWithoutLength", FailsTheRequest,
                       Fields({{"Content-Range", "bytes 0-99"}}), true},
        HeaderRuleCase{"RangeWithoutDash", FailsTheRequest,
                       Fields({{"Content-Range", "bytes 99/200"}}), true},
        HeaderRuleCase{"KeepAliveLowerCase", AsksKeepAlive, Fields({{"Connection", "keep-alive"}}),
                       true},
        HeaderRuleCase{"KeepAliveMixedCase", AsksKeepAlive, Fields({{"connection", "Keep-ALIVE"}}),
                       true},
        HeaderRuleCase{"KeepAliveProxy", AsksKeepAlive,
                       Fields({{"Proxy-Connection", "keep-alive"}}), true},
        HeaderRuleCase{"KeepAliveClose", AsksKeepAlive, Fields({{"Connection", "close"}}), false},
        HeaderRuleCase{"KeepAliveInAList", AsksKeepAlive,
                       Fields({{"Connection", "keep-alive, Upgrade"}}), false},
        HeaderRuleCase{"KeepAliveFirstCounts", AsksKeepAlive,
                       Fields({{"Connection", "close"}, {"Connection", "keep-alive"}}), false},
        HeaderRuleCase{"KeepAliveNone", AsksKeepAlive, {}, false}),
    CaseName<HeaderRuleCase>);

// Every challenge header whose name matches, letter case aside, is checked. Basic must be the
// whole first word, in any case, so a Digest challenge followed by basic still counts, Basically
// does not, and a challenge under another header name is ignored.
TEST(OffersBasic, LooksAtTheFirstWordOfEveryChallenge) {
  EXPECT_TRUE(OffersBasic(Fields({{"WWW-Authenticate", "Basic realm=\"x\""}}), "WWW-Authenticate"));
  EXPECT_TRUE(
      OffersBasic(Fields({{"www-authenticate", "Digest a=b"}, {"WWW-Authenticate", "basic"}}),
                  "WWW-Authenticate"));
  EXPECT_FALSE(OffersBasic(Fields({{"WWW-Authenticate", "Basically"}}), "WWW-Authenticate"));
  EXPECT_FALSE(OffersBasic(Fields({{"Proxy-Authenticate", "Basic"}}), "WWW-Authenticate"));
}

}  // namespace
