// Address splitting, the request target's encoding and the request head. The
// target never holds a byte below 0x21 or above 0x7E, and the head holds CR
// and LF only as CR LF at line ends.
#include "HttpRequest.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <stdexcept>

using namespace zivazedo;

namespace {

// Every CR is followed by LF and every LF follows a CR; the head ends with
// the empty line.
void CheckLineEnds(const std::string& head) {
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) std::abort();
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) std::abort();
  }
  if (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string cookie = input.ConsumeRandomLengthString(256);
  const bool basic = input.ConsumeBool();
  const std::string address = input.ConsumeRemainingBytesAsString();

  HttpAddress split;
  try {
    split = SplitHttpAddress(address);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  for (const char c : split.target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) std::abort();
  }
  if (split.target.find('#') != std::string::npos) std::abort();
  if (EncodeRequestTarget(split.target) != split.target) std::abort();

  RequestHeadValues values;
  values.target = split.target;
  values.host = split.host;
  values.port = split.port;
  values.contentType = "multipart/form-data; boundary=---------------------------121226142001234";
  values.contentLength = static_cast<std::int64_t>(size);
  values.accept = "text/html, */*";
  values.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
  values.basicAuthorization = basic;
  values.cookie = SafeCookieLine(cookie);
  CheckLineEnds(BuildRequestHead(values));
  return 0;
}
