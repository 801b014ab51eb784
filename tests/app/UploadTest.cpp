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

#include "Controls.h"
#include "DemoPortal.h"
#include "DialogDriver.h"
#include "DocumentView.h"
#include "GifAnimator.h"
#include "MessageBoxWatcher.h"
#include "ScriptedServer.h"
#include "upload.h"

namespace {

using namespace zivazedo::test;

const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  QString file(const QString& name, const std::string& bytes) {
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }

  // A window in the upload view as a login leaves it, for the given portal.
  void openWindow(const std::string& base, const QString& sid) {
    SessionId = sid;
    form = std::make_unique<TForm1>(QString::fromStdString(base));
    form->show();
    form->Label10Click();
    for (QWidget* w : std::initializer_list<QWidget*>{form->Edit1, form->Edit2, form->Button5}) {
      w->show();
    }
  }

  // Clicks "Dokumente übertragen" and waits until the worker has asked its
  // message box and given the button back.
  void uploadAndWait() {
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return boxes.count() >= 1 && form->Button5->isEnabled(); }, 20000));
    QTest::qWait(50);  // nothing more may follow
  }

  QTemporaryDir dir;
  MessageBoxWatcher boxes;
  std::unique_ptr<TForm1> form;
};

// The boundary announced in the head and the one that delimits the body.
void expectOwnBoundary(const std::string& request) {
  std::smatch match;
  ASSERT_TRUE(std::regex_search(request, match,
                                std::regex("Content-Type: multipart/form-data; boundary=(-+\\d+)")))
      << request.substr(0, 300);
  const std::string boundary = match[1];
  const std::string body = request.substr(request.find("\r\n\r\n") + 4);
  EXPECT_EQ(body.rfind("--" + boundary + "\r\n", 0), 0u);
  EXPECT_NE(body.find("\r\n--" + boundary + "--\r\n"), std::string::npos);
}

TEST_F(UploadTest, EndToEndAgainstTheDemoPortal) {
  QTemporaryDir store;
  zivazedo::demo::PortalOptions options;
  options.store = store.path().toStdString();
  zivazedo::demo::DemoPortal portal(options);
  const int port = portal.start();
  SessionId.clear();
  form = std::make_unique<TForm1>(QStringLiteral("http://127.0.0.1:%1").arg(port));
  form->show();

  form->Edit3->setText(QStringLiteral("demo"));
  form->MaskEdit1->setText(QStringLiteral("demo"));
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  ASSERT_FALSE(SessionId.isEmpty());
  QTest::mouseClick(form->Label10, Qt::LeftButton);

  std::string pdfBytes = "%PDF-1.4\n";
  for (int i = 0; i < 70000; ++i) pdfBytes += static_cast<char>(i * 7 % 256);
  const QString pdf = file(QStringLiteral("Lebenslauf.pdf"), pdfBytes);
  QImage image(120, 90, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 30));
  const QString photo = dir.filePath(QStringLiteral("Foto.jpg"));
  ASSERT_TRUE(image.save(photo, "JPG"));
  DialogDriver dialogs;
  dialogs.then(DialogDriver::choose(pdf));
  QTest::mouseClick(form->Button3, Qt::LeftButton);
  dialogs.then(DialogDriver::choose(photo));
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  ASSERT_EQ(form->Edit1->text(), pdf);
  ASSERT_EQ(form->Edit2->text(), photo);

  uploadAndWait();
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.seen()[0].text, "Das Hochladen war erfolgreich");
  EXPECT_EQ(boxes.seen()[0].caption, "Information");
  EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Information);
  EXPECT_FALSE(boxes.seen()[0].modal);
  EXPECT_EQ(form->Button5->text(), "Dokumente übertragen");
  EXPECT_TRUE(form->statusText().isEmpty());
  EXPECT_FALSE(form->JvGIFAnimator1->isVisible());
  EXPECT_EQ(form->Edit1->text(), pdf);  // the paths stay after success

  const QString sessionDir = store.path() + QLatin1Char('/') + SessionId;
  const QStringList stored = QDir(sessionDir).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(stored.size(), 2) << stored.join(',').toStdString();
  EXPECT_TRUE(stored[0].startsWith("u1-")) << stored[0].toStdString();
  EXPECT_TRUE(stored[1].startsWith("u2-")) << stored[1].toStdString();
  EXPECT_EQ(readAll(sessionDir + "/" + stored[0]), pdfBytes);
  EXPECT_EQ(readAll(sessionDir + "/" + stored[1]), readAll(photo));
}

TEST_F(UploadTest, PdfGoesFirstAndEachRequestCarriesItsOwnBoundary) {
  // The first answer sets a cookie, which the photo's request carries back.
  ScriptedServer server(
      {{ReadRequest(),
        Send("HTTP/1.0 200 OK\r\nSet-Cookie: portal=abc; Path=/\r\nContent-Length: 2\r\n\r\nok")},
       {ReadRequest(), Send(kOk)}});
  openWindow(server.Address(""), QStringLiteral("S1"));
  form->Edit1->setText(file("a.pdf", "PDFDATA"));
  form->Edit2->setText(file("b.jpg", "JPEGDATA"));
  uploadAndWait();
  ASSERT_TRUE(server.WaitForFinished(2));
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
  EXPECT_NE(second.find("\r\nCookie: portal=abc\r\n\r\n"), std::string::npos);
  EXPECT_EQ(boxes.seen()[0].text, "Das Hochladen war erfolgreich");
}

TEST_F(UploadTest, OnlyAPhotoMakesOneRequest) {
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  openWindow(server.Address(""), QStringLiteral("S2"));
  form->Edit2->setText(file("only.gif", "GIF89a..."));
  uploadAndWait();
  ASSERT_TRUE(server.WaitForFinished(1));
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_NE(server.Received(0).find("name=\"u2\""), std::string::npos);
  EXPECT_EQ(server.Received(0).find("name=\"u1\""), std::string::npos);
}

TEST_F(UploadTest, NothingChosenSendsNothing) {
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  openWindow(server.Address(""), QStringLiteral("S3"));
  form->setStatusText(QStringLiteral("Dokumenten-Upload"));
  uploadAndWait();
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.seen()[0].text, "keine Datei ausgewählt, bitte mindestens eine Datei wählen");
  EXPECT_EQ(boxes.seen()[0].caption, "Information");
  EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Information);
  EXPECT_TRUE(form->statusText().isEmpty());
  EXPECT_EQ(form->Button5->text(), "Dokumente übertragen");
  EXPECT_FALSE(form->JvGIFAnimator1->isVisible());
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST_F(UploadTest, ARefusedPdfStopsBeforeThePhoto) {
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 403 Forbidden\r\n\r\nnein")}});
  openWindow(server.Address(""), QStringLiteral("S4"));
  form->Edit1->setText(file("a.pdf", "PDF"));
  form->Edit2->setText(file("b.jpg", "JPG"));
  uploadAndWait();
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.seen()[0].text, "Das Hochladen ist fehlgeschlagen!");
  EXPECT_EQ(boxes.seen()[0].caption, "ACHTUNG");
  EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_TRUE(form->JvGIFAnimator1->isVisible());
  EXPECT_FALSE(form->JvGIFAnimator1->animate());
  EXPECT_EQ(form->Button5->text(), "Dokumente übertragen");
  EXPECT_TRUE(form->statusText().isEmpty());
}

TEST_F(UploadTest, TheWindowShowsTheBusyStateWhileTheWorkerWaits) {
  ScriptedServer server({{ReadRequest(), HoldOpen()}});
  openWindow(server.Address(""), QStringLiteral("S5"));
  form->Edit2->setText(file("b.jpg", "JPG"));
  QTest::mouseClick(form->Button5, Qt::LeftButton);
  QTest::mouseClick(form->Button5, Qt::LeftButton);  // a quick second click does nothing
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == 1; }, 10000));
  QTest::qWait(100);
  EXPECT_EQ(form->statusText(), "einen Moment bitte, Ihre Dokumente werden hochgealden....");
  EXPECT_EQ(form->Button5->text(), "Bitte warten");
  EXPECT_FALSE(form->Button5->isEnabled());
  EXPECT_TRUE(form->JvGIFAnimator1->isVisible());
  EXPECT_TRUE(form->JvGIFAnimator1->animate());
  // The window stays usable meanwhile.
  form->Label15Click();
  EXPECT_EQ(form->statusText(), "Konto-Informationen");
  form->Label10Click();
  server.Release();  // closes without an answer: the request fails
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Button5->isEnabled(); }, 10000));
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_EQ(boxes.count(), 1);
}

TEST_F(UploadTest, AFileGoneBeforeTheClickFailsWithNothingSent) {
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  openWindow(server.Address(""), QStringLiteral("S6"));
  const QString pdf = file("weg.pdf", "PDF");
  form->Edit1->setText(pdf);
  form->Edit2->setText(file("da.jpg", "JPG"));
  QFile::remove(pdf);
  uploadAndWait();
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.seen()[0].text, "Das Hochladen ist fehlgeschlagen!");
  EXPECT_EQ(server.ConnectionCount(), 0u);
  EXPECT_EQ(form->Button5->text(), "Dokumente übertragen");
}

TEST_F(UploadTest, ClosingTheWindowWhileTheWorkerWaitsIsSafe) {
  ScriptedServer server({{ReadRequest(), HoldOpen()}});
  openWindow(server.Address(""), QStringLiteral("S7"));
  form->Edit2->setText(file("b.jpg", "JPG"));
  QTest::mouseClick(form->Button5, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == 1; }, 10000));
  form.reset();  // wakes the worker, which must not touch the window
  ASSERT_TRUE(QTest::qWaitFor([] { return RunningUploadWorkers() == 0; }, 5000));
  EXPECT_EQ(boxes.count(), 0);
}

// The real program entry's ending: the process goes at once, whether the
// worker waits for the portal or for its message box.
class UploadExit : public ::testing::TestWithParam<const char*> {};

TEST_P(UploadExit, EndsTheProcessPromptly) {
  const bool serverAnswers = std::string(GetParam()) == "box";
  ScriptedServer server({{ReadRequest(), serverAnswers ? Send(kOk) : HoldOpen()}});
  QTemporaryDir dir;
  const QString photo = dir.filePath("b.jpg");
  QFile out(photo);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("JPG");
  out.close();
  QProcess probe;
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The probe is built next to this test.
  probe.start(QCoreApplication::applicationDirPath() + "/app_upload_exit_probe",
              {QString::fromStdString(server.Address("")), photo, GetParam()});
  ASSERT_TRUE(probe.waitForStarted(5000));
  QByteArray said;
  while (!said.contains("closing") && probe.waitForReadyRead(20000)) said += probe.readAll();
  ASSERT_TRUE(said.contains("closing")) << said.toStdString();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(probe.waitForFinished(5000));
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 0);
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(WhileTheWorkerWaitsFor, UploadExit, ::testing::Values("server", "box"));

}  // namespace
