// What the upload does when the connection or the portal's answer goes
// wrong, end to end through the real window against the scripted server:
// the box it shows (or the wait it stays in until the window is closed), the
// window usable afterwards, and memory bounded for a huge answer.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <fstream>

#include "ScriptedServer.h"
#include "UploadWindow.h"

namespace {

using namespace zivazedo::test;
using namespace std::chrono_literals;

const QString kFailed = QStringLiteral("Das Hochladen ist fehlgeschlagen!");
const QString kSucceeded = QStringLiteral("Das Hochladen war erfolgreich");

enum class Ends {
  failed,
  succeeded,
  waitsUntilClosed,  // no box: the worker waits until the window is closed
};

struct FaultCase {
  const char* name;
  ServerScript script;  // empty: nobody listens, the connection is refused
  Ends ends;
  std::size_t photoBytes = 3;
  std::size_t peakGrowthCapMiB = 0;  // 0: not measured
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The highest resident size of this process since the last reset, in KiB.
long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Under a sanitizer (freed blocks in quarantine, shadow memory) resident size
// says nothing about what the program holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakRssMeaningful = false;
#else
constexpr bool kPeakRssMeaningful = true;
#endif

// Starts the peak over at the present resident size.
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

class UploadFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UploadFaults, EndAsTheRulesSayAndLeaveTheWindowUsable) {
  const FaultCase& c = GetParam();
  std::unique_ptr<ScriptedServer> server;
  if (!c.script.empty())
    server = std::make_unique<ScriptedServer>(std::vector<ServerScript>{c.script});
  const std::string base =
      server ? server->Address("") : "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  TestFiles files;
  UploadWindow window(base, QStringLiteral("F1"));
  window.form->Edit2->setText(files.write("b.jpg", std::string(c.photoBytes, 'j')));
  ResetPeakRss();
  const long peakBefore = PeakRssKiB();

  if (c.ends == Ends::waitsUntilClosed) {
    QTest::mouseClick(window.form->Button5, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->ConnectionCount() == 1; }, 10000));
    QTest::qWait(700);
    EXPECT_EQ(window.boxes.count(), 0);
    window.closeWhileBusy();
    return;
  }

  ASSERT_TRUE(window.uploadAndSettle()) << "no box, or the button stayed disabled";
  ASSERT_EQ(window.boxes.count(), 1);
  EXPECT_EQ(window.boxes.seen()[0].text, c.ends == Ends::failed ? kFailed : kSucceeded);
  window.expectUsable();
  if (c.peakGrowthCapMiB > 0 && kPeakRssMeaningful) {
    const long growthMiB = (PeakRssKiB() - peakBefore) / 1024;
    EXPECT_LT(growthMiB, static_cast<long>(c.peakGrowthCapMiB));
    RecordProperty("PeakRssGrowthMiB", std::to_string(growthMiB));
  }
}

const std::string kHead = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n";
const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// One header line every 100 ms, for longer than a test waits.
ServerScript SlowHead() {
  ServerScript script{ReadRequest(), Send("HTTP/1.0 200 OK\r\n")};
  for (int i = 0; i < 200; ++i) {
    script.push_back(Send("X-Line-" + std::to_string(i) + ": slow\r\n"));
    script.push_back(Wait(100ms));
  }
  return script;
}

std::string HeaderBlock(std::size_t size) {
  std::string lines;
  for (int i = 0; lines.size() < size; ++i) {
    lines += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
  }
  return lines;
}

constexpr std::size_t kHundredMB = 100 * 1000 * 1000;

INSTANTIATE_TEST_SUITE_P(
    Faults, UploadFaults,
    ::testing::Values(
        FaultCase{"ConnectionRefused", {}, Ends::failed},
        // Far more than the socket buffers hold, so the reset meets the sending.
        FaultCase{"ResetWhileSendingTheBody",
                  {ReadBytes(256 * 1024), Reset()},
                  Ends::failed,
                  32 * 1024 * 1024},
        FaultCase{"ResetBeforeTheAnswer", {ReadRequest(), Reset()}, Ends::failed},
        FaultCase{"ClosedBeforeTheAnswer", {ReadRequest(), CloseInOrder()}, Ends::failed},
        FaultCase{"ResetInTheStatusLine",
                  {ReadRequest(), Send("HTTP/1.0 2"), Wait(50ms), Reset()},
                  Ends::failed},
        FaultCase{"ClosedInTheStatusLine",
                  {ReadRequest(), Send("HTTP/1.0 2"), CloseInOrder()},
                  Ends::failed},
        FaultCase{"ResetInTheHeaders",
                  {ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Le"), Wait(50ms), Reset()},
                  Ends::failed},
        FaultCase{"ClosedInTheHeaders",
                  {ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Le"), CloseInOrder()},
                  Ends::failed},
        FaultCase{"ResetInALengthBody",
                  {ReadRequest(), Send(kHead + std::string(40, 'b')), Wait(50ms), Reset()},
                  Ends::failed},
        // An orderly close ends a Content-Length body early; what came is kept.
        FaultCase{"ClosedInALengthBody",
                  {ReadRequest(), Send(kHead + std::string(40, 'b')), CloseInOrder()},
                  Ends::succeeded},
        FaultCase{"ResetInAChunkedBody",
                  {ReadRequest(), Send(kChunkedHead + "5\r\nhel"), Wait(50ms), Reset()},
                  Ends::failed},
        FaultCase{"ClosedInAChunkedBody",
                  {ReadRequest(), Send(kChunkedHead + "5\r\nhel"), CloseInOrder()},
                  Ends::failed},
        FaultCase{"ResetInABodyUntilClose",
                  {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\npart"), Wait(50ms), Reset()},
                  Ends::failed},
        FaultCase{"HeadThatNeverEnds", SlowHead(), Ends::waitsUntilClosed},
        // Interim answers count towards the cap on the heads of one call.
        FaultCase{"EndlessContinueHeads",
                  {ReadRequest(), SendRepeated("HTTP/1.0 100 Continue\r\n\r\n", 20000), HoldOpen()},
                  Ends::failed},
        FaultCase{"NeverAnswers", {ReadRequest(), HoldOpen()}, Ends::waitsUntilClosed},
        FaultCase{"HeaderBlockOf300KiB",
                  {ReadRequest(), Send("HTTP/1.0 200 OK\r\n" + HeaderBlock(300 * 1024) + "\r\nok"),
                   HoldOpen()},
                  Ends::failed},
        // Only the first 16 MiB stay in memory; the rest is read and dropped.
        // The bound lies below the 95 MiB the whole body alone would take.
        FaultCase{
            "BodyOf100MB",
            {ReadRequest(),
             Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kHundredMB) + "\r\n\r\n"),
             SendRepeated(std::string(1000 * 1000, 'x'), kHundredMB / (1000 * 1000)), HoldOpen()},
            Ends::succeeded,
            3,
            90}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
