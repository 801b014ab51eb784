#include "UploadJob.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "HttpClient.h"
#include "MultiPartFormData.h"

namespace {

using zivazedo::TMultiPartFormDataStream;
using zivazedo::TStream;

std::atomic<int> runningUploads{0};

// The body as the client reads it, reporting the bytes sent so far: the
// client asks for the next piece only once the last one has been written.
class ReportingBody : public TStream {
 public:
  ReportingBody(TStream& body, UploadDocument document, const UploadReports& reports)
      : body_(body), document_(document), reports_(reports) {}

  std::int64_t Size() const override { return body_.Size(); }
  std::int64_t Position() const override { return body_.Position(); }
  void SetPosition(std::int64_t position) override { body_.SetPosition(position); }
  std::size_t Read(void* buffer, std::size_t count) override {
    report(body_.Position());
    const std::size_t n = body_.Read(buffer, count);
    if (n == 0) report(body_.Position());
    return n;
  }
  void Write(const void* buffer, std::size_t count) override { body_.Write(buffer, count); }

 private:
  void report(std::int64_t sent) {
    const bool last = sent >= body_.Size();
    if (reports_.progress && throttle_.due(ProgressThrottle::Clock::now(), last)) {
      reports_.progress(document_, sent, body_.Size());
    }
  }

  TStream& body_;
  UploadDocument document_;
  const UploadReports& reports_;
  ProgressThrottle throttle_;
};

// The one upload thread of the program and its queue of jobs; each job counts
// as running from its hand-over until it has been destroyed. Never destroyed:
// it may still wait for work while the process ends.
class UploadThread {
 public:
  static UploadThread& instance() {
    static auto* thread = new UploadThread;
    return *thread;
  }

  void add(std::function<void()> job) {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!started_) {
      started_ = true;
      std::thread(&UploadThread::run, this).detach();
    }
    ready_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      // The job's client, cookie store and connection go before the count
      // does: the program may end as soon as it reads zero.
      job = nullptr;
      --runningUploads;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
};

}  // namespace

bool ProgressThrottle::due(Clock::time_point now, bool last) {
  if (any_ && !last && now - previous_ < interval_) return false;
  any_ = true;
  previous_ = now;
  return true;
}

UploadOutcome RunUpload(const UploadJob& job, zivazedo::TIdHTTP& http,
                        const UploadReports& reports) {
  struct Part {
    const std::string& path;
    const char* field;
    std::int64_t limit;
    UploadDocument document;
  };
  const Part parts[] = {{job.pdfPath, "u1", kPdfLimit, UploadDocument::Pdf},
                        {job.photoPath, "u2", kPhotoLimit, UploadDocument::Photo}};

  std::unique_ptr<TMultiPartFormDataStream> bodies[2];
  UploadOutcome outcome = UploadOutcome::Succeeded;
  try {
    // Each file's size is taken again here: it may have changed since it was chosen.
    for (int i = 0; i < 2; ++i) {
      if (!parts[i].path.empty()) {
        bodies[i] = zivazedo::BuildUploadBody(parts[i].field, parts[i].path,
                                              zivazedo::CurrentLocalTime, parts[i].limit);
      }
    }
  } catch (...) {
    outcome = UploadOutcome::FileUnreadable;
  }

  if (outcome != UploadOutcome::FileUnreadable) {
    if (reports.started) reports.started();
    if (!bodies[0] && !bodies[1]) outcome = UploadOutcome::NothingChosen;
    http.SetStopToken(job.stop);
    const auto stopRaised = [&job] { return job.stop && job.stop->load(); };
    bool pdfArrived = false;
    try {
      for (int i = 0; i < 2; ++i) {
        if (!bodies[i]) continue;
        if (stopRaised()) throw zivazedo::EIdStopped();
        http.Request.ContentType = bodies[i]->ContentTypeValue();
        ReportingBody body(*bodies[i], parts[i].document, reports);
        http.PostBody(job.uploadAddress, body);
        pdfArrived = pdfArrived || parts[i].document == UploadDocument::Pdf;
      }
    } catch (...) {
      // Whatever a post ends with once the user has stopped it, it is the stop.
      if (!stopRaised()) {
        outcome = UploadOutcome::Failed;
      } else {
        outcome = pdfArrived ? UploadOutcome::StoppedAfterPdf : UploadOutcome::Stopped;
      }
    }
  }
  // Freed before the outcome is shown: the user may take long to close its box.
  for (auto& body : bodies) body.reset();
  if (reports.finished) reports.finished(outcome);
  return outcome;
}

void StartUpload(UploadJob job, std::shared_ptr<zivazedo::TIdHTTP> http, UploadReports reports) {
  ++runningUploads;
  UploadThread::instance().add([job = std::move(job), http = std::move(http),
                                reports = std::move(reports)] { RunUpload(job, *http, reports); });
}

int RunningUploadWorkers() { return runningUploads.load(); }

int FinishProgram(int exitCode) {
  // An upload may still wait for the portal or for its message box: it does
  // not hold up the end of the program, and nothing is torn down under it.
  if (RunningUploadWorkers() > 0) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  return exitCode;
}
