// One Set-cookie (or Set-cookie2) value as a response hands it over, then the
// store's selection for a request: nothing crashes, and the line that would
// go out holds no control byte once made safe.
#include "CookieStore.h"
#include "HttpRequest.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <stdexcept>

using namespace zivazedo;

namespace {

bool HasControlByte(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool second = input.ConsumeBool();
  const std::time_t now = input.ConsumeIntegralInRange<std::time_t>(0, 4'000'000'000);
  const std::time_t later = now + input.ConsumeIntegralInRange<std::time_t>(0, 400'000'000);
  const std::string host = input.ConsumeRandomLengthString(64);
  const std::string path = input.ConsumeRandomLengthString(64);
  const std::string value = input.ConsumeRemainingBytesAsString();

  const CookieKind kind = second ? CookieKind::SetCookie2 : CookieKind::SetCookie;
  (void)ParseCookie(value, kind, host, now);

  TIdCookieManager store;
  try {
    store.TakeResponseHead({HeaderField{second ? "Set-cookie2" : "Set-cookie", value}}, host, now);
  } catch (const std::exception&) {
    return 0;  // a refused Port list fails the request
  }
  for (const std::time_t when : {now, later}) {
    const std::optional<std::string> line = store.CookieLine(host, path, when);
    if (!line) continue;
    const std::optional<std::string> safe = SafeCookieLine(*line);
    if (safe && HasControlByte(*safe)) std::abort();
  }
  return 0;
}
