// The chunked decoder fed in pieces the input chooses: it never yields more
// body than it was given, and never waits for more after its end.
#include "HttpParse.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

using namespace zivazedo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t maxLine = input.ConsumeIntegralInRange<std::size_t>(1, 20000);
  const std::size_t piece = input.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  ChunkedDecoder decoder(maxLine);
  std::string body;
  const char* begin = bytes.data();
  const char* const end = begin + bytes.size();
  ParseResult result = ParseResult::needMore;
  while (begin < end && result == ParseResult::needMore) {
    const char* const pieceEnd = begin + std::min<std::size_t>(piece, end - begin);
    result = decoder.Parse(begin, pieceEnd, body);
    if (begin > pieceEnd) std::abort();
    if (result == ParseResult::needMore && begin != pieceEnd) std::abort();
  }
  if (body.size() > bytes.size()) std::abort();
  if (result == ParseResult::bad && decoder.error().empty()) std::abort();
  return 0;
}
