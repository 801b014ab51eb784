// The Expires date reader on any bytes.
#include "CookieDate.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zivazedo::ParseCookieDate(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
