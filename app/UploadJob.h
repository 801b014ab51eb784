// The upload worker: builds the bodies of one upload, posts them to the portal
// in turn and reports how it goes. It touches no widget; the window turns its
// reports into boxes, status text and controls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ByteChannel.h"

namespace zivazedo {
class TIdHTTP;
}

// The most bytes the portal takes of each document.
constexpr std::int64_t kPhotoLimit = 2000000;
constexpr std::int64_t kPdfLimit = 5000000;

// Everything an upload needs, taken on the UI thread at the click. An empty
// path means that document was not chosen.
struct UploadJob {
  std::string pdfPath;
  std::string photoPath;
  std::string uploadAddress;
  // Raised by the user to stop the upload; none: it runs to its end.
  zivazedo::StopToken stop = nullptr;
};

enum class UploadOutcome {
  Succeeded,
  NothingChosen,
  // A chosen file can no longer be read, or has grown over its limit: nothing is sent.
  FileUnreadable,
  Failed,
  // The user stopped it before anything arrived.
  Stopped,
  // The user stopped it after the PDF had arrived (the photo goes second).
  StoppedAfterPdf,
};

enum class UploadDocument { Pdf, Photo };

// What an upload tells its window, each called on the upload's thread in
// this order: started (the bodies are built), progress while a body is sent,
// finished (returns once the user has seen the outcome). A file that cannot
// be read ends the upload before started.
struct UploadReports {
  std::function<void()> started;
  std::function<void(UploadDocument, std::int64_t sent, std::int64_t total)> progress;
  std::function<void(UploadOutcome)> finished;
};

// Lets at most one progress report through per interval, and always the last
// one of a body, so the UI thread is never flooded.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressThrottle(Clock::duration interval = std::chrono::milliseconds(50))
      : interval_(interval) {}
  bool due(Clock::time_point now, bool last);

 private:
  Clock::duration interval_;
  Clock::time_point previous_{};
  bool any_ = false;
};

// Builds both bodies (the PDF first), posts each, frees them, then reports
// the outcome. Runs entirely on the calling thread. The job's stop token is
// handed to http for the posts and checked before each of them.
UploadOutcome RunUpload(const UploadJob& job, zivazedo::TIdHTTP& http,
                        const UploadReports& reports);

// Hands the job to the program's one upload thread, which takes jobs in turn:
// one thread for the whole run keeps the memory an upload used for the next.
void StartUpload(UploadJob job, std::shared_ptr<zivazedo::TIdHTTP> http, UploadReports reports);

// Uploads handed over and not yet finished (running or waiting for their box).
int RunningUploadWorkers();
// Called by the program entry after the event loop: ends the process at once
// while an upload still runs, else returns exitCode.
int FinishProgram(int exitCode);
