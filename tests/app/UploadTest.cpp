// The upload through the real window: against the demo portal end to end,
// and against the scripted server for the failures.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <regex>
#include <sstream>

#include "DemoPortal.h"
#include "DialogDriver.h"
#include "DocumentView.h"
#include "GifAnimator.h"
#include "ScriptedServer.h"
#include "TimeBounds.h"
#include "UploadWindow.h"
#include "upload.h"

namespace {

using namespace zivazedo::test;

// A complete HTTP/1.0 answer whose Content-Length of 2 matches its body "ok"; the scripted server
// sends it wherever an upload is to succeed.
const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(files.isValid()); }

  // Each test writes its PDFs and photos here; SetUp stops the test at once when this reports
  // itself invalid, so no test goes on with paths that were never written.
  TestFiles files;
};

// The boundary announced in the head and the one that delimits the body.
void expectOwnBoundary(const std::string& request) {
  // A fatal assertion in this helper returns from the helper only, not from the calling test; when
  // the header is missing it prints the first 300 characters of the request to show what came
  // instead.
  std::smatch match;
  ASSERT_TRUE(std::regex_search(request, match,
                                std::regex("Content-Type: multipart/form-data; boundary=(-+\\d+)")))
      << request.substr(0, 300);
  // The captured group is one or more dashes followed by digits, so the checks below use exactly
  // the boundary this request announced in its own head.
  const std::string boundary = match[1];
  const std::string body = request.substr(request.find("\r\n\r\n") + 4);
  // rfind with position 0 can only match at the very start, so this is a starts-with test: the
  // body must open with the first delimiter line.
  EXPECT_EQ(body.rfind("--" + boundary + "\r\n", 0), 0u);
  // The closing delimiter, with its two trailing dashes, must follow a line break somewhere in the
  // body.
  EXPECT_NE(body.find("\r\n--" + boundary + "--\r\n"), std::string::npos);
}

TEST_F(UploadTest, EndToEndAgainstTheDemoPortal) {
  QTemporaryDir store;
  zivazedo::demo::PortalOptions options;
  options.store = store.path().toStdString();
  zivazedo::demo::DemoPortal portal(options);
  // start() returns the port the portal listens on; the store is a temporary directory, so what
  // the portal saves can be checked below and goes away with the test.
  const int port = portal.start();
  UploadWindow window("http://127.0.0.1:" + std::to_string(port));

  window.form->Edit3->setText(QStringLiteral("demo"));
  window.form->MaskEdit1->setText(QStringLiteral("demo"));
  QTest::mouseClick(window.form->Button4, Qt::LeftButton);
  // Logging in as demo/demo must leave the global SessionId set; the store directory checked at
  // the end is named after it.
  ASSERT_FALSE(SessionId.isEmpty());
  QTest::mouseClick(window.form->Label10, Qt::LeftButton);

  std::string pdfBytes = "%PDF-1.4\n";
  // 70000 bytes follow the header, byte i being i * 7 mod 256 (i = 37 gives 259 mod 256 = 3); as 7
  // and 256 share no factor, every byte value appears, line breaks and zero bytes included, so the
  // byte-for-byte comparison below catches any change to the body.
  for (int i = 0; i < 70000; ++i) pdfBytes += static_cast<char>(i * 7 % 256);
  const QString pdf = files.write(QStringLiteral("Lebenslauf.pdf"), pdfBytes);
  QImage image(120, 90, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 30));
  const QString photo = files.path(QStringLiteral("Foto.jpg"));
  // The photo is a real JPEG written by Qt; the test stops if encoding it fails.
  ASSERT_TRUE(image.save(photo, "JPG"));
  DialogDriver dialogs;
  // Each dialog answer is queued before the click that opens the dialog; the two asserts below
  // show that Button3 fills Edit1 with the PDF and Button2 fills Edit2 with the photo.
  dialogs.then(DialogDriver::choose(pdf));
  QTest::mouseClick(window.form->Button3, Qt::LeftButton);
  dialogs.then(DialogDriver::choose(photo));
  QTest::mouseClick(window.form->Button2, Qt::LeftButton);
  ASSERT_EQ(window.form->Edit1->text(), pdf);
  ASSERT_EQ(window.form->Edit2->text(), photo);

  // uploadAndSettle fails when no message box appears or Button5 stays disabled, so everything
  // below sees the finished upload.
  ASSERT_TRUE(window.uploadAndSettle()) << "no box, or the button stayed disabled";
  ASSERT_EQ(window.boxes.count(), 1);
  EXPECT_EQ(window.boxes.seen()[0].text, "Das Hochladen war erfolgreich");
  EXPECT_EQ(window.boxes.seen()[0].caption, "Information");
  EXPECT_EQ(window.boxes.seen()[0].icon, QMessageBox::Information);
  // After success the window is back at rest: one non-modal information box, Button5 relabelled,
  // the status cleared and the busy animation hidden.
  EXPECT_FALSE(window.boxes.seen()[0].modal);
  EXPECT_EQ(window.form->Button5->text(), "Dokumente übertragen");
  EXPECT_TRUE(window.form->statusText().isEmpty());
  EXPECT_FALSE(window.form->JvGIFAnimator1->isVisible());
  EXPECT_EQ(window.form->Edit1->text(), pdf);  // the paths stay after success

  const QString sessionDir = store.path() + QLatin1Char('/') + SessionId;
  // Sorting by name puts the u1- file before the u2- file, so stored[0] is compared with the PDF
  // and stored[1] with the photo.
  const QStringList stored = QDir(sessionDir).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(stored.size(), 2) << stored.join(',').toStdString();
  EXPECT_TRUE(stored[0].startsWith("u1-")) << stored[0].toStdString();
  EXPECT_TRUE(stored[1].startsWith("u2-")) << stored[1].toStdString();
  EXPECT_EQ(ReadFile(sessionDir + "/" + stored[0]), pdfBytes);
  EXPECT_EQ(ReadFile(sessionDir + "/" + stored[1]), ReadFile(photo));
}

TEST_F(UploadTest, PdfGoesFirstAndEachRequestCarriesItsOwnBoundary) {
  // The first answer sets a cookie, which the photo's request carries back.
  ScriptedServer server(
      {{ReadRequest(),
        Send("HTTP/1.0 200 OK\r\nSet-Cookie: portal=abc; Path=/\r\nContent-Length: 2\r\n\r\nok")},
       {ReadRequest(), Send(kOk)}});
  // The second argument gives the session S1, which must appear in the request line as
  // zivazedo:S1.
  UploadWindow window(server.Address(""), QStringLiteral("S1"));
  window.form->Edit1->setText(files.write("a.pdf", "PDFDATA"));
  window.form->Edit2->setText(files.write("b.jpg", "JPEGDATA"));
  ASSERT_TRUE(window.uploadAndSettle()) << "no box, or the button stayed disabled";
  // Waits for both scripted exchanges to finish before their requests are read.
  ASSERT_TRUE(server.WaitForFinished(2));
  // Two connections: the PDF and the photo travel in separate requests, the PDF first as
  // Received(0).
  ASSERT_EQ(server.ConnectionCount(), 2u);
  const std::string first = server.Received(0);
  const std::string second = server.Received(1);
  EXPECT_EQ(first.rfind("POST /upload/upload_send.lasso?-session=zivazedo:S1 HTTP/1.0\r\n", 0), 0u);
  EXPECT_NE(first.find("name=\"u1\""), std::string::npos);
  EXPECT_NE(first.find("PDFDATA"), std::string::npos);
  EXPECT_NE(second.find("name=\"u2\""), std::string::npos);
  EXPECT_NE(second.find("JPEGDATA"), std::string::npos);
  expectOwnBoundary(first);
  expectOwnBoundary(second);
  EXPECT_EQ(first.find("Cookie:"), std::string::npos);
  // Only the second request carries the cookie set by the first answer, and the blank line right
  // after it makes it the last header line.
  EXPECT_NE(second.find("\r\nCookie: portal=abc\r\n\r\n"), std::string::npos);
  EXPECT_EQ(window.boxes.seen()[0].text, "Das Hochladen war erfolgreich");
}

TEST_F(UploadTest, OnlyAPhotoMakesOneRequest) {
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  UploadWindow window(server.Address(""), QStringLiteral("S2"));
  window.form->Edit2->setText(files.write("only.gif", "GIF89a..."));
  ASSERT_TRUE(window.uploadAndSettle()) << "no box, or the button stayed disabled";
  ASSERT_TRUE(server.WaitForFinished(1));
  // With Edit1 left empty only one request is made, holding the u2 part alone.
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_NE(server.Received(0).find("name=\"u2\""), std::string::npos);
  EXPECT_EQ(server.Received(0).find("name=\"u1\""), std::string::npos);
}

TEST_F(UploadTest, NothingChosenSendsNothing) {
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  UploadWindow window(server.Address(""), QStringLiteral("S3"));
  // A status text is set beforehand so the check below shows the click clears it even when nothing
  // is sent.
  window.form->setStatusText(QStringLiteral("Dokumenten-Upload"));
  ASSERT_TRUE(window.uploadAndSettle()) << "no box, or the button stayed disabled";
  ASSERT_EQ(window.boxes.count(), 1);
  EXPECT_EQ(window.boxes.seen()[0].text,
            "keine Datei ausgewählt, bitte mindestens eine Datei wählen");
  EXPECT_EQ(window.boxes.seen()[0].caption, "Information");
  EXPECT_EQ(window.boxes.seen()[0].icon, QMessageBox::Information);
  EXPECT_TRUE(window.form->statusText().isEmpty());
  EXPECT_EQ(window.form->Button5->text(), "Dokumente übertragen");
  EXPECT_FALSE(window.form->JvGIFAnimator1->isVisible());
  // With no file chosen, an information box asks for at least one file and no connection is made.
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST_F(UploadTest, ARefusedPdfStopsBeforeThePhoto) {
  // The script answers its single exchange with 403 and has no second exchange.
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 403 Forbidden\r\n\r\nnein")}});
  UploadWindow window(server.Address(""), QStringLiteral("S4"));
  window.form->Edit1->setText(files.write("a.pdf", "PDF"));
  window.form->Edit2->setText(files.write("b.jpg", "JPG"));
  ASSERT_TRUE(window.uploadAndSettle()) << "no box, or the button stayed disabled";
  ASSERT_EQ(window.boxes.count(), 1);
  EXPECT_EQ(window.boxes.seen()[0].text, "Das Hochladen ist fehlgeschlagen!");
  EXPECT_EQ(window.boxes.seen()[0].caption, "ACHTUNG");
  EXPECT_EQ(window.boxes.seen()[0].icon, QMessageBox::Critical);
  // One connection only: the refused PDF ends the upload before the photo is sent.
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_TRUE(window.form->JvGIFAnimator1->isVisible());
  // After a failure the animation stays visible but stands still, whereas after success it is
  // hidden.
  EXPECT_FALSE(window.form->JvGIFAnimator1->animate());
  EXPECT_EQ(window.form->Button5->text(), "Dokumente übertragen");
  EXPECT_TRUE(window.form->statusText().isEmpty());
}

TEST_F(UploadTest, TheWindowShowsTheBusyStateWhileTheWorkerWaits) {
  // HoldOpen reads the request and gives no answer, so the worker keeps waiting until Release.
  ScriptedServer server({{ReadRequest(), HoldOpen()}});
  UploadWindow window(server.Address(""), QStringLiteral("S5"));
  window.form->Edit2->setText(files.write("b.jpg", "JPG"));
  QTest::mouseClick(window.form->Button5, Qt::LeftButton);
  QTest::mouseClick(window.form->Button5, Qt::LeftButton);  // a quick second click does nothing
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == 1; }, 10000));
  // The short wait runs pending events, so the window has had the chance to show its busy state
  // before it is checked.
  QTest::qWait(100);
  EXPECT_EQ(window.form->statusText(), "einen Moment bitte, Ihre Dokumente werden hochgealden....");
  EXPECT_EQ(window.form->Button5->text(), "Bitte warten");
  // Busy: Button5 disabled and relabelled, the status text set, the animation visible and moving.
  EXPECT_FALSE(window.form->Button5->isEnabled());
  EXPECT_TRUE(window.form->JvGIFAnimator1->isVisible());
  EXPECT_TRUE(window.form->JvGIFAnimator1->animate());
  // The window stays usable meanwhile.
  window.form->Label15Click();
  // Label15Click changes the status text while the worker is still waiting; Label10Click follows.
  EXPECT_EQ(window.form->statusText(), "Konto-Informationen");
  window.form->Label10Click();
  server.Release();  // closes without an answer: the request fails
  // After Release the request fails; Button5 coming back enabled marks that the worker has
  // finished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.form->Button5->isEnabled(); }, 10000));
  // Still one connection, so the second click sent nothing, and one box for the failed request.
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_EQ(window.boxes.count(), 1);
}

TEST_F(UploadTest, AFileGoneBeforeTheClickFailsWithNothingSent) {
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  UploadWindow window(server.Address(""), QStringLiteral("S6"));
  const QString pdf = files.write("weg.pdf", "PDF");
  window.form->Edit1->setText(pdf);
  window.form->Edit2->setText(files.write("da.jpg", "JPG"));
  // The PDF is removed after its path is entered, so it is missing only when the upload starts.
  QFile::remove(pdf);
  ASSERT_TRUE(window.uploadAndSettle()) << "no box, or the button stayed disabled";
  ASSERT_EQ(window.boxes.count(), 1);
  EXPECT_EQ(window.boxes.seen()[0].text, "Das Hochladen ist fehlgeschlagen!");
  // No connection at all: the missing PDF ends the upload before the photo, which still exists, is
  // sent.
  EXPECT_EQ(server.ConnectionCount(), 0u);
  EXPECT_EQ(window.form->Button5->text(), "Dokumente übertragen");
}

TEST_F(UploadTest, ClosingTheWindowWhileTheWorkerWaitsIsSafe) {
  ScriptedServer server({{ReadRequest(), HoldOpen()}});
  UploadWindow window(server.Address(""), QStringLiteral("S7"));
  window.form->Edit2->setText(files.write("b.jpg", "JPG"));
  QTest::mouseClick(window.form->Button5, Qt::LeftButton);
  // The worker must be waiting on the held connection before the form goes away.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == 1; }, 10000));
  window.form.reset();  // wakes the worker, which must not touch the window
  // RunningUploadWorkers reaching 0 within 5 s shows the woken worker has ended; no box appears
  // for the window that is gone.
  ASSERT_TRUE(QTest::qWaitFor([] { return RunningUploadWorkers() == 0; }, 5000));
  EXPECT_EQ(window.boxes.count(), 0);
}

// The real program entry's ending: the process goes at once, whether the
// worker waits for the portal or for its message box.
class UploadExit : public ::testing::TestWithParam<const char*> {};

TEST_P(UploadExit, EndsTheProcessPromptly) {
  // "box" lets the server answer, so the worker ends up waiting on its message box; "server" holds
  // the connection open, so the worker waits on the portal.
  const bool serverAnswers = std::string(GetParam()) == "box";
  ScriptedServer server({{ReadRequest(), serverAnswers ? Send(kOk) : HoldOpen()}});
  TestFiles dir;
  const QString photo = dir.write("b.jpg", "JPG");
  QProcess probe;
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The probe is built next to this test.
  probe.start(QCoreApplication::applicationDirPath() + "/app_upload_exit_probe",
              {QString::fromStdString(server.Address("")), photo, GetParam()});
  ASSERT_TRUE(probe.waitForStarted(5000));
  QByteArray said;
  while (!said.contains("closing") && probe.waitForReadyRead(20000)) said += probe.readAll();
  ASSERT_TRUE(said.contains("closing")) << said.toStdString();
  // The clock starts only after "closing" was read, so only the ending itself is measured against
  // Promptly(1000).
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(probe.waitForFinished(5000));
  EXPECT_LT(clock.elapsed(), Promptly(1000));
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 0);
  // One connection in both cases: the photo's request was made before the ending.
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

// Runs the test twice, with the worker waiting on the server and on its box.
INSTANTIATE_TEST_SUITE_P(WhileTheWorkerWaitsFor, UploadExit, ::testing::Values("server", "box"));

}  // namespace
