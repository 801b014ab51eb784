// The upload worker without a window: what it reports, in which order, and
// its outcomes, against the scripted server.
#include "UploadJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "ScriptedServer.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using zivazedo::TIdHTTP;
using namespace zivazedo::test;

const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Everything an upload reported, in order.
struct Recorder {
  struct Progress {
    UploadDocument document;
    std::int64_t sent;
    std::int64_t total;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<std::string> events;
  std::vector<Progress> progress;

  UploadReports reports() {
    UploadReports r;
    r.started = [this] { events.push_back("started"); };
    r.progress = [this](UploadDocument document, std::int64_t sent, std::int64_t total) {
      if (events.back() != "progress") events.push_back("progress");
      progress.push_back({document, sent, total, std::chrono::steady_clock::now()});
    };
    r.finished = [this](UploadOutcome outcome) {
      events.push_back("finished " + std::to_string(static_cast<int>(outcome)));
    };
    return r;
  }
  std::vector<Progress> of(UploadDocument document) const {
    std::vector<Progress> result;
    for (const Progress& p : progress) {
      if (p.document == document) result.push_back(p);
    }
    return result;
  }
};

std::string Finished(UploadOutcome outcome) {
  return "finished " + std::to_string(static_cast<int>(outcome));
}

// The request body's length as the request announced it.
std::int64_t ContentLength(const std::string& request) {
  const std::size_t at = request.find("Content-Length: ");
  return at == std::string::npos ? -1 : std::stoll(request.substr(at + 16));
}

void ExpectRisingToTheEnd(const std::vector<Recorder::Progress>& reports, std::int64_t size) {
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().sent, 0);
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].sent, reports[i - 1].sent) << "report " << i;
  }
  for (const auto& report : reports) EXPECT_EQ(report.total, size);
  EXPECT_EQ(reports.back().sent, size);
}

TEST(UploadJob, ReportsStartedProgressOfEachDocumentThenTheOutcome) {
  TempDir folder;
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  UploadJob job{folder.Write("a.pdf", std::string(3000000, 'b')),
                folder.Write("b.jpg", std::string(1000000, 'b')), server.Address("/upload")};
  TIdHTTP http;
  Recorder recorder;

  EXPECT_EQ(RunUpload(job, http, recorder.reports()), UploadOutcome::Succeeded);

  ASSERT_TRUE(server.WaitForFinished(2));
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"started", "progress", Finished(UploadOutcome::Succeeded)}));
  ExpectRisingToTheEnd(recorder.of(UploadDocument::Pdf), ContentLength(server.Received(0)));
  ExpectRisingToTheEnd(recorder.of(UploadDocument::Photo), ContentLength(server.Received(1)));
  EXPECT_EQ(recorder.progress.front().document, UploadDocument::Pdf);
}

// A portal that takes the body in small portions with pauses between them:
// the reports come at most about 20 times a second however many pieces go out.
TEST(UploadJob, ProgressOfASlowUploadComesAtMostTwentyTimesASecond) {
  TempDir folder;
  ServerScript slow;
  // 2 MB or so in 4 s, then the response and the rest of the body at once.
  for (int i = 0; i < 40; ++i) {
    slow.push_back(ReadBytes(50000));
    slow.push_back(Wait(100ms));
  }
  slow.push_back(Send(kOk));
  slow.push_back(CloseInOrder());
  ScriptedServer server({slow});
  UploadJob job{folder.Write("a.pdf", std::string(5000000, 'b')), "", server.Address("/upload")};
  TIdHTTP http;
  Recorder recorder;

  EXPECT_EQ(RunUpload(job, http, recorder.reports()), UploadOutcome::Succeeded);

  const auto reports = recorder.of(UploadDocument::Pdf);
  ASSERT_TRUE(server.WaitForFinished(1));
  ExpectRisingToTheEnd(reports, ContentLength(server.Received(0)));
  const auto span =
      std::chrono::duration_cast<std::chrono::milliseconds>(reports.back().at - reports.front().at);
  ASSERT_GE(span, 500ms) << "the server's pauses did not hold the upload up";
  // One report per 50 ms at most, plus the first and the last.
  EXPECT_LE(reports.size(), static_cast<std::size_t>(span / 50ms) + 2) << span.count() << " ms";
  // Something in between, as the socket's buffer lets the body out.
  EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                          [](const auto& r) { return r.sent > 0 && r.sent < r.total; }));
}

TEST(UploadJob, ProgressStopsWhereTheUploadFailed) {
  TempDir folder;
  ScriptedServer server({{ReadBytes(300000), Reset()}});
  UploadJob job{folder.Write("a.pdf", std::string(5000000, 'b')),
                folder.Write("b.jpg", std::string(1000, 'b')), server.Address("/upload")};
  TIdHTTP http;
  Recorder recorder;

  EXPECT_EQ(RunUpload(job, http, recorder.reports()), UploadOutcome::Failed);

  EXPECT_EQ(recorder.events.back(), Finished(UploadOutcome::Failed));
  const auto reports = recorder.of(UploadDocument::Pdf);
  ASSERT_FALSE(reports.empty());
  EXPECT_LT(reports.back().sent, reports.back().total);
  EXPECT_TRUE(recorder.of(UploadDocument::Photo).empty()) << "the photo went out after a failure";
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

struct OutcomeCase {
  const char* name;
  bool pdf, photo;
  bool pdfMissing;
  std::vector<std::string> events;
};

class Outcomes : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcomes, NothingIsSentWithoutTwoReadableChoices) {
  const OutcomeCase& c = GetParam();
  TempDir folder;
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  const std::string pdf =
      c.pdfMissing ? "/nonexistent/a.pdf" : folder.Write("a.pdf", std::string(10, 'b'));
  UploadJob job{c.pdf ? pdf : "", c.photo ? folder.Write("b.jpg", std::string(10, 'b')) : "",
                server.Address("/upload")};
  TIdHTTP http;
  Recorder recorder;
  RunUpload(job, http, recorder.reports());
  EXPECT_EQ(recorder.events, c.events);
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    UploadJob, Outcomes,
    ::testing::Values(
        OutcomeCase{"NothingChosen",
                    false,
                    false,
                    false,
                    {"started", Finished(UploadOutcome::NothingChosen)}},
        // The photo is readable, but nothing goes out when the PDF is not.
        OutcomeCase{"PdfUnreadable", true, true, true, {Finished(UploadOutcome::FileUnreadable)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop raised before the first post: nothing goes out, and the client the
// window keeps for every upload takes the next job's own token.
TEST(UploadJob, AStoppedJobSendsNothingAndTheNextOneGoesThrough) {
  TempDir folder;
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  TIdHTTP http;
  const std::string pdf = folder.Write("a.pdf", std::string(10, 'b'));
  const std::string photo = folder.Write("b.jpg", std::string(10, 'b'));

  UploadJob stopped{pdf, photo, server.Address("/upload"),
                    std::make_shared<std::atomic<bool>>(true)};
  Recorder recorder;
  EXPECT_EQ(RunUpload(stopped, http, recorder.reports()), UploadOutcome::Stopped);
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"started", Finished(UploadOutcome::Stopped)}));
  EXPECT_EQ(server.ConnectionCount(), 0u);

  UploadJob next{pdf, photo, server.Address("/upload"), std::make_shared<std::atomic<bool>>(false)};
  EXPECT_EQ(RunUpload(next, http, Recorder().reports()), UploadOutcome::Succeeded);
  EXPECT_EQ(server.ConnectionCount(), 2u);
}

struct ThrottleStep {
  int atMs;
  bool last;
  bool due;
};

TEST(ProgressThrottle, LetsOneReportThroughPerIntervalAndAlwaysTheLast) {
  const std::vector<ThrottleStep> steps = {
      {0, false, true},    // the first
      {10, false, false},  // too soon
      {49, false, false},  //
      {50, false, true},   // an interval after the first
      {60, true, true},    // the last, however soon
      {70, false, false},  // the interval counts from the last one let through
      {110, false, true},
  };
  ProgressThrottle throttle(std::chrono::milliseconds(50));
  const auto start = ProgressThrottle::Clock::time_point{} + std::chrono::hours(1);
  for (const ThrottleStep& step : steps) {
    EXPECT_EQ(throttle.due(start + std::chrono::milliseconds(step.atMs), step.last), step.due)
        << "at " << step.atMs << " ms";
  }
}

// Uploads run one after the other on one thread that stays for the next.
TEST(StartUpload, RunsJobsInTurnOnOneThread) {
  TempDir folder;
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  auto http = std::make_shared<TIdHTTP>();
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 3; ++i) {
    UploadReports reports;
    reports.finished = [&](UploadOutcome outcome) {
      EXPECT_EQ(outcome, UploadOutcome::Succeeded);
      const std::lock_guard<std::mutex> lock(mutex);
      threads.push_back(std::this_thread::get_id());
      done.notify_all();
    };
    StartUpload({folder.Write("a" + std::to_string(i) + ".pdf", std::string(1000, 'b')), "",
                 server.Address("/upload")},
                http, reports);
  }
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, 20s, [&] { return threads.size() == 3; }));
  lock.unlock();
  EXPECT_EQ(threads[0], threads[1]);
  EXPECT_EQ(threads[1], threads[2]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
  for (int i = 0; i < 200 && RunningUploadWorkers() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(RunningUploadWorkers(), 0);
  EXPECT_EQ(server.ConnectionCount(), 3u);
}

// The program ends as soon as the count reads zero: everything a job holds
// (its client, cookie store, connection) must be gone by then.
TEST(StartUpload, AJobIsDestroyedBeforeItStopsCounting) {
  struct CountAtDestruction {
    std::promise<int> count;
    ~CountAtDestruction() { count.set_value(RunningUploadWorkers()); }
  };
  auto probe = std::make_shared<CountAtDestruction>();
  std::future<int> countAtDestruction = probe->count.get_future();
  UploadReports reports;
  reports.finished = [probe](UploadOutcome) {};
  probe.reset();  // the job's reports hold the only reference

  StartUpload({"", "", "http://127.0.0.1:9/upload"}, std::make_shared<TIdHTTP>(),
              std::move(reports));

  ASSERT_EQ(countAtDestruction.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(countAtDestruction.get(), 1);
  for (int i = 0; i < 200 && RunningUploadWorkers() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(RunningUploadWorkers(), 0);
}

}  // namespace
