// Stopping a running upload from the window: "Abbrechen" in the status bar
// or Escape, during the PDF or during the photo, against a portal that takes
// the body slowly or stalls; a stall under a short limit; and what a stop
// does once the outcome is showing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <string>

#include "Connect.h"
#include "GifAnimator.h"
#include "HttpClient.h"
#include "ScriptedServer.h"
#include "TimeBounds.h"
#include "UploadWindow.h"
#include "upload.h"

namespace {

using namespace std::chrono_literals;
using namespace zivazedo::test;

const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const QString kSuccess = QStringLiteral("Das Hochladen war erfolgreich");

// A portal that takes about 160 KB a second: a body of megabytes is on its
// way for many seconds.
ServerScript SlowReader() {
  ServerScript script;
  for (int i = 0; i < 600; ++i) {
    script.push_back(ReadBytes(16384));
    script.push_back(Wait(100ms));
  }
  script.push_back(Send(kOk));
  return script;
}

const ServerScript kAnswers = {ReadRequest(), Send(kOk)};

enum class Stop { Button, Escape };
enum class During { Pdf, Photo };

struct StopCase {
  const char* name;
  Stop by;
  During during;
  const char* status;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class UploadStop : public ::testing::TestWithParam<StopCase> {};

// The window active, as under a desktop, so its shortcuts take keys.
bool activate(QWidget* window) {
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window, 5000);
}

TEST_P(UploadStop, EndsAtOnceWithoutABoxAndTheNextUploadGoesThrough) {
  const StopCase& c = GetParam();
  const bool duringPhoto = c.during == During::Photo;
  // The stopped connection reads slowly; every later one answers at once.
  std::vector<ServerScript> scripts;
  if (duringPhoto) scripts.push_back(kAnswers);
  scripts.push_back(SlowReader());
  scripts.push_back(kAnswers);
  ScriptedServer server(scripts);
  const std::size_t stopped = duringPhoto ? 1 : 0;  // the slow connection

  TestFiles files;
  UploadWindow window(server.Address(""), QStringLiteral("STOP"));
  TForm1& form = *window.form;
  form.Edit1->setText(files.write("a.pdf", std::string(duringPhoto ? 1000 : 4000000, 'p')));
  form.Edit2->setText(files.write("b.jpg", std::string(1900000, 'j')));
  ASSERT_TRUE(activate(&form));
  EXPECT_FALSE(form.UploadStop->isVisible()) << "offered before any upload";

  QTest::mouseClick(form.Button5, Qt::LeftButton);
  EXPECT_TRUE(form.UploadStop->isVisible());
  EXPECT_TRUE(form.UploadStop->isEnabled());
  const QString document = duringPhoto ? QStringLiteral("Foto") : QStringLiteral("PDF");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return server.Received(stopped).size() > 100000 &&
               form.UploadProgress->format().startsWith(document);
      },
      10000))
      << "the " << document.toStdString() << " never got under way";

  QElapsedTimer clock;
  clock.start();
  if (c.by == Stop::Button) {
    QTest::mouseClick(form.UploadStop, Qt::LeftButton);
  } else {
    form.Edit1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  }
  // The stop takes well under a second; the bound leaves room for a busy machine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button5->isEnabled(); }, Promptly(2000)))
      << "not stopped after " << clock.elapsed() << " ms";
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.ClientClosed(stopped); }, Promptly(2000)))
      << "the connection stayed open";
  const std::size_t received = server.Received(stopped).size();
  QTest::qWait(300);

  EXPECT_EQ(server.Received(stopped).size(), received) << "sent more after the stop";
  EXPECT_LT(received, duringPhoto ? 1900000u : 4000000u);
  EXPECT_EQ(server.ConnectionCount(), stopped + 1) << "posted on after the stop";
  EXPECT_EQ(window.boxes.count(), 0);
  EXPECT_EQ(form.statusText(), QString::fromUtf8(c.status));
  EXPECT_EQ(form.Button5->text(), "Dokumente übertragen");
  EXPECT_FALSE(form.UploadStop->isVisible());
  EXPECT_FALSE(form.UploadProgress->isVisible());
  EXPECT_FALSE(form.JvGIFAnimator1->isVisible());

  // The next upload goes through, with a stop of its own.
  form.Edit1->setText(files.write("c.pdf", "PDF"));
  form.Edit2->setText(files.write("d.jpg", "JPG"));
  ASSERT_TRUE(window.uploadAndSettle()) << "no box, or the button stayed disabled";
  ASSERT_EQ(window.boxes.count(), 1);
  EXPECT_EQ(window.boxes.seen()[0].text, kSuccess);
  ASSERT_TRUE(server.WaitForFinished(stopped + 3));
  EXPECT_NE(server.Received(stopped + 1).find("PDF"), std::string::npos);
  EXPECT_NE(server.Received(stopped + 2).find("JPG"), std::string::npos);
  window.expectUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Window, UploadStop,
    ::testing::Values(
        StopCase{"PdfByButton", Stop::Button, During::Pdf, "Das Hochladen wurde abgebrochen."},
        StopCase{"PdfByEscape", Stop::Escape, During::Pdf, "Das Hochladen wurde abgebrochen."},
        StopCase{"PhotoByButton", Stop::Button, During::Photo,
                 "Das Hochladen wurde abgebrochen, das PDF ist bereits angekommen."},
        StopCase{"PhotoByEscape", Stop::Escape, During::Photo,
                 "Das Hochladen wurde abgebrochen, das PDF ist bereits angekommen."}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A portal that stalls: under a short idle limit the upload ends with the
// failure box; without one, the user's stop ends it. Either way the window is
// ready again and the next upload goes through.
struct StallCase {
  const char* name;
  ServerScript stall;
  bool userStops;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class UploadStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(UploadStall, EndsWithTheFailureBoxOrTheStop) {
  const StallCase& c = GetParam();
  ScriptedServer server({c.stall, kAnswers});
  TestFiles files;
  UploadWindow window(server.Address(""), QStringLiteral("STALL"));
  TForm1& form = *window.form;
  if (!c.userStops) {
    zivazedo::ConnectionLimits limits;
    limits.idleLimit = 300ms;
    form.httpMain->SetLimits(limits);
  }
  // More than the buffers between the two sides hold of a body nobody reads.
  form.Edit1->setText(files.write("a.pdf", std::string(4900000, 'p')));
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == 1; }, 10000));
  QTest::qWait(100);  // the stall under way

  if (c.userStops) {
    QTest::mouseClick(form.UploadStop, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button5->isEnabled(); }, Promptly(2000)))
        << "not stopped";
    EXPECT_EQ(window.boxes.count(), 0);
    EXPECT_EQ(form.statusText(), "Das Hochladen wurde abgebrochen.");
  } else {
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button5->isEnabled(); }, 10000))
        << "the stall never ended";
    ASSERT_EQ(window.boxes.count(), 1);
    EXPECT_EQ(window.boxes.seen()[0].text, "Das Hochladen ist fehlgeschlagen!");
    EXPECT_TRUE(form.statusText().isEmpty());
  }
  EXPECT_FALSE(form.UploadStop->isVisible());
  EXPECT_EQ(form.Button5->text(), "Dokumente übertragen");

  form.Edit1->setText(files.write("c.pdf", "PDF"));
  ASSERT_TRUE(window.uploadAndSettle()) << "no box, or the button stayed disabled";
  EXPECT_EQ(window.boxes.seen().back().text, kSuccess);
  // The box came with the answer, so the request had arrived whole.
  EXPECT_NE(server.Received(1).find("PDF"), std::string::npos);
  window.expectUsable();
}

const ServerScript kNeverReads = {Wait(ScriptedServer::kHoldLimit)};
const ServerScript kSilentAfterTheRequest = {ReadRequest(), HoldOpen()};

INSTANTIATE_TEST_SUITE_P(
    Window, UploadStall,
    ::testing::Values(StallCase{"NeverReadsUnderALimit", kNeverReads, false},
                      StallCase{"NeverReadsStopped", kNeverReads, true},
                      StallCase{"SilentAfterTheRequestUnderALimit", kSilentAfterTheRequest, false},
                      StallCase{"SilentAfterTheRequestStopped", kSilentAfterTheRequest, true}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// Once the outcome's box shows, the upload has ended: neither the button nor
// Escape is there to stop it, and a stop changes nothing.
TEST(UploadStopLate, ChangesNothingOnceTheOutcomeShows) {
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  TestFiles files;
  UploadWindow window(server.Address(""), QStringLiteral("LATE"), false);
  TForm1& form = *window.form;
  form.Edit2->setText(files.write("b.jpg", "JPG"));
  ASSERT_TRUE(activate(&form));
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.boxes.count() == 1; }, 10000));
  const QString status = form.statusText();

  EXPECT_FALSE(form.UploadStop->isVisible());
  form.UploadStopClick();
  ASSERT_TRUE(activate(&form));
  QTest::keyClick(&form, Qt::Key_Escape);
  QTest::qWait(100);

  EXPECT_EQ(window.boxes.count(), 1);
  EXPECT_EQ(window.boxes.seen()[0].text, kSuccess);
  EXPECT_EQ(form.statusText(), status);
  EXPECT_FALSE(form.Button5->isEnabled()) << "ready again before the box was closed";
  window.boxes.closeAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button5->isEnabled(); }, 5000));
  EXPECT_TRUE(form.statusText().isEmpty());
  window.expectUsable();
}

}  // namespace
