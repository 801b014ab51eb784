// Resident memory across many uploads in one process: 50 uploads of a
// 5,000,000-byte PDF to a loopback sink, one after the other, as a user who
// presses "Dokumente übertragen" again and again. Prints the resident size
// after each upload and the rise from the 2nd to the last.
//
//   bench_upload_memory [--uploads N]
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "UploadJob.h"

namespace {

// Takes one request per connection, keeps none of its bytes, answers 200.
class Sink {
 public:
  // Port 0 lets the system pick a free loopback port, which address() reads back; the serving
  // thread starts only once the acceptor is open.
  Sink() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  // accept() blocks, so after stopping_ is set one connection to the sink's own port wakes
  // serve(), which sees the flag and returns; without it join() would wait for ever.
  ~Sink() {
    stopping_ = true;
    asio::error_code ignored;
    asio::ip::tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  std::string address() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/upload";
  }

 private:
  // Handles one connection at a time: reads until the blank line ends the head, then counts the
  // body down by Content-Length before answering. Example: a first read of 200 bytes with the
  // blank line at 150 holds 200 - 150 - 4 = 46 body bytes, leaving 4,999,954 of 5,000,000.
  void serve() {
    std::vector<char> buffer(65536);
    while (!stopping_) {
      asio::ip::tcp::socket socket(io_);
      asio::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) continue;
      std::string head;
      std::size_t bodyLeft = 0;
      bool inBody = false;
      for (;;) {
        const std::size_t n = socket.read_some(asio::buffer(buffer), error);
        if (error) break;
        if (!inBody) {
          head.append(buffer.data(), n);
          const std::size_t end = head.find("\r\n\r\n");
          if (end == std::string::npos) continue;
          const std::size_t at = head.find("Content-Length: ");
          // 16 is the length of "Content-Length: "; without that field the body counts as empty.
          const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
          const std::size_t got = head.size() - end - 4;
          bodyLeft = length > got ? length - got : 0;
          inBody = true;
        } else {
          // A read longer than what is left clamps to 0 instead of wrapping the unsigned count.
          bodyLeft = n > bodyLeft ? 0 : bodyLeft - n;
        }
        if (bodyLeft == 0) break;
      }
      const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
      asio::write(socket, asio::buffer(ok), error);
      // The sending side is shut and the socket read until the client closes or errors, so it is
      // closed only after the peer.
      socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
      while (!error) socket.read_some(asio::buffer(buffer), error);
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// From a line such as "VmRSS:   123456 kB", stol skips the spaces after the 6-character prefix and
// stops at " kB", giving 123456; -1 when no such line is read.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int uploads = 50;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--uploads") == 0 && i + 1 < argc) uploads = std::atoi(argv[++i]);
  }

  char folder[] = "/tmp/bench-upload-memory-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string pdf = std::string(folder) + "/a.pdf";
  std::ofstream(pdf, std::ios::binary) << std::string(5000000, '%');

  Sink sink;
  auto http = std::make_shared<zivazedo::TIdHTTP>();

  std::mutex mutex;
  std::condition_variable ended;
  int finished = 0;
  int failed = 0;
  long second = 0;
  long last = 0;
  for (int i = 1; i <= uploads; ++i) {
    UploadReports reports;
    reports.finished = [&](UploadOutcome outcome) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (outcome != UploadOutcome::Succeeded) ++failed;
      ++finished;
      ended.notify_all();
    };
    UploadJob job{pdf, "", sink.address()};
    StartUpload(job, http, reports);
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate waits for the i-th report, so uploads run one after the other.
    ended.wait(lock, [&] { return finished == i; });
    lock.unlock();
    // Let the worker return from its report and free what it held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long resident = ResidentKiB();
    // The rise is taken from the 2nd upload on, so whatever the first upload adds is left out of
    // it.
    if (i == 2) second = resident;
    last = resident;
    std::printf("upload %d: %ld KiB\n", i, resident);
  }
  std::printf("rise 2nd->last=%ld KiB failed=%d\n", last - second, failed);
  std::filesystem::remove_all(folder);
  return failed == 0 ? 0 : 1;
}
