// A whole POST against a fake connection that the input drives: the response
// bytes, how many of them each read returns, and whether the connection
// closes in order or resets, while sending or after the last response byte.
// The call ends with a text or an EIdException, never otherwise, and keeps
// no more than its caps.
#include "CookieStore.h"
#include "HttpClient.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>

using namespace zivazedo;

namespace {

class FuzzChannel : public ByteChannel {
 public:
  explicit FuzzChannel(FuzzedDataProvider& input) : input_(input) {
    resetWhileSending_ = input_.ConsumeIntegralInRange<int>(0, 15) == 0;
    resetAtEnd_ = input_.ConsumeBool();
  }

  void Send(const char*, std::size_t) override {
    if (resetWhileSending_) throw EIdException("connection lost while sending: reset");
  }

  std::size_t Receive(char* data, std::size_t size, int) override {
    if (closed_) std::abort();  // no read after the end was seen
    const std::size_t want = input_.ConsumeIntegralInRange<std::size_t>(1, size);
    const std::string bytes = input_.ConsumeBytesAsString(want);
    if (bytes.empty()) {
      closed_ = true;
      if (resetAtEnd_) throw EIdException("connection lost while receiving: reset");
      return 0;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
  }

  void Close() override {}

 private:
  FuzzedDataProvider& input_;
  bool resetWhileSending_ = false;
  bool resetAtEnd_ = false;
  bool closed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  TIdHTTP http;
  http.SetCookieHook(std::make_shared<TIdCookieManager>());
  http.SetClock([] { return std::time_t(1'700'000'000); });
  http.SetChannelOpener(
      [&input](const std::string&, std::uint16_t) { return std::make_unique<FuzzChannel>(input); });
  TMemoryStream body;
  body.Write("body", 4);
  try {
    const std::string text = http.PostBody("http://portal.test/upload/x?-session=s", body);
    if (text.size() > TIdHTTP::ResponseBodyCap) std::abort();
  } catch (const EIdHTTPProtocolException& error) {
    if (error.BodyText().size() > TIdHTTP::ResponseBodyCap) std::abort();
  } catch (const EIdException&) {
  }
  return 0;
}
