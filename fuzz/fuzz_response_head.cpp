// The response-head parser fed in pieces the input chooses, then every rule
// that reads a finished head.
#include "Ascii.h"
#include "HttpParse.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

using namespace zivazedo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The first bytes choose the caps and the piece size, each at least 1, so every loop step hands
  // the parser at least one byte.
  const std::size_t maxLine = input.ConsumeIntegralInRange<std::size_t>(1, 20000);
  const std::size_t maxHead = input.ConsumeIntegralInRange<std::size_t>(1, 1 << 20);
  const std::size_t piece = input.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  ResponseHeadParser parser(maxLine, maxHead);
  const char* begin = bytes.data();
  const char* const end = begin + bytes.size();
  ParseResult result = ParseResult::needMore;
  // Stops on the first good or bad answer; input that runs out while the parser still wants more
  // ends the run without further checks.
  while (begin < end && result == ParseResult::needMore) {
    const char* const before = begin;
    const char* const pieceEnd = begin + std::min<std::size_t>(piece, end - begin);
    result = parser.Parse(begin, pieceEnd);
    // Parse moves begin past what it took, never backwards and never beyond the piece it was
    // given.
    if (begin < before || begin > pieceEnd) std::abort();
    // A parser that wants more must have taken the whole piece.
    if (result == ParseResult::needMore && begin != pieceEnd) std::abort();
  }
  // A rejected head must carry a reason.
  if (result == ParseResult::bad && parser.error().empty()) std::abort();
  // The rules below only run on a finished head, and their results are discarded.
  if (result == ParseResult::good) {
    const ResponseHead& head = parser.head();
    // The stored code must be what StatusCodeOf reads from the stored status line.
    if (head.statusCode != StatusCodeOf(head.statusLine)) std::abort();
    for (const HeaderField& field : head.fields) {
      // Field values must be kept already trimmed of blanks and control characters.
      if (field.value != TrimBlankAndControl(field.value)) std::abort();
    }
    (void)CheckResponseHead(head.fields);
    (void)PlanResponseBody(head.fields);
    (void)DecideOutcome(head.statusCode, head.fields);
    (void)AsksKeepAlive(head.fields);
    (void)OffersBasic(head.fields, "WWW-Authenticate");
  }
  return 0;
}
