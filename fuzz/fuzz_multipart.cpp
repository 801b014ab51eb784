// The multipart writer round-tripped through an independent parser: the
// body goes to cpp-httplib's server on a loopback port, which must hand back
// the session field and exactly the file bytes under the field name.
#include "MultiPartFormData.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <thread>

using namespace zivazedo;

namespace {

// Lives for the whole run: the fuzzer ends the process with the server
// still listening.
class Parser {
 public:
  Parser() {
    server_.Post("/upload", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard<std::mutex> lock(mutex_);
      files_ = request.files;
      response.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) std::abort();
    // Bound already: requests wait in the backlog until the loop runs.
    std::thread([this] { server_.listen_after_bind(); }).detach();
  }

  httplib::MultipartFormDataMap Parse(const std::string& body, const std::string& contentType) {
    httplib::Client client("127.0.0.1", port_);
    const httplib::Result result = client.Post("/upload", body, contentType);
    if (!result || result->status != 200) std::abort();
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(files_);
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::mutex mutex_;
  httplib::MultipartFormDataMap files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Parser* const parser = new Parser;
  FuzzedDataProvider input(data, size);
  // A path never holds NUL.
  std::string fileName = input.ConsumeRandomLengthString(200);
  fileName = fileName.substr(0, fileName.find('\0'));
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  TMultiPartFormDataStream body([] { return LocalTime{2026, 12, 12, 14, 20, 1, 123}; });
  // The boundary comes from the clock; bytes that hold it cannot be framed.
  if (bytes.find(body.Boundary()) != std::string::npos) return 0;
  TMemoryStream source;
  source.Write(bytes.data(), bytes.size());
  body.AppendField("_session", "fnnkr");
  body.AppendFileData("u1", fileName, "", source);
  body.Finish();
  const std::string wire(body.Memory(), static_cast<std::size_t>(body.Size()));

  const httplib::MultipartFormDataMap files = parser->Parse(wire, body.ContentTypeValue());
  const auto session = files.find("_session");
  const auto file = files.find("u1");
  if (files.size() != 2 || session == files.end() || file == files.end()) std::abort();
  if (session->second.content != "fnnkr") std::abort();
  if (file->second.content != bytes) std::abort();
  return 0;
}
