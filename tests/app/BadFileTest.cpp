// Files that are missing, unreadable, odd or broken, chosen through the real
// file dialogs and then uploaded through the real window against the
// scripted server: what the choice shows, that nothing crashes, and that
// exactly the chosen bytes go out, or nothing at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QLocale>
#include <functional>

#include "DialogDriver.h"
#include "GifWriter.h"
#include "ScriptedServer.h"
#include "TestPictures.h"
#include "UploadWindow.h"

namespace {

using namespace zivazedo::test;
using namespace testpictures;

const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

enum class Slot { photo, pdf };

enum class Choice {
  taken,        // the path lands in the field
  refused,      // the size limit refuses it; a fitting file is chosen next
  dialogStays,  // the dialog does not take it (a folder opens instead, anything
                // else that is no regular readable file leaves it open)
  // A name the dialog's field cannot take (CR, LF; a '"' makes it a list of
  // names): set in the field, as the worker must cope with any path.
  notTypeable,
};

enum class Upload {
  sentExactly,   // one request carrying exactly the file's bytes
  failedUnsent,  // "fehlgeschlagen", no connection made
};

struct BadFileCase {
  const char* name;
  Slot slot;
  std::function<QString(TestFiles&)> make;
  Choice choice;
  QString sizeText;  // the label beside the field after a taken choice
  Upload upload;
  // Changes the chosen file between its choice and the upload.
  std::function<void(const QString&)> changeAfterChoice = nullptr;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

// Pastes the name into the dialog's file name field and presses Enter (the
// test keyboard types ASCII only).
DialogDriver::Answer Paste(const QString& name) {
  return [name](QFileDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
  };
}

QByteArray Jpeg() { return encode(redBlue(64, 48), "JPG"); }

std::function<void(const QString&)> ResizeTo(qint64 size) {
  return [size](const QString& path) { EXPECT_TRUE(QFile(path).resize(size)); };
}

// Resident memory of this process in KiB: now, and at its peak since the
// last ResetPeakMemory().
qint64 StatusKiB(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key))
      return line.mid(int(qstrlen(key))).trimmed().split(' ')[0].toLongLong();
  }
  return -1;
}
void ResetPeakMemory() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
}

// The content of the file part of one request, between its part header and
// the closing delimiter.
std::string FilePart(const std::string& request) {
  const std::size_t header = request.find("; filename=");
  if (header == std::string::npos) return "<no file part>";
  const std::size_t start = request.find("\r\n\r\n", header);
  const std::size_t end = request.rfind("\r\n--");
  if (start == std::string::npos || end == std::string::npos || end < start + 4) {
    return "<unframed>";
  }
  return request.substr(start + 4, end - start - 4);
}

class BadFiles : public ::testing::TestWithParam<BadFileCase> {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_P(BadFiles, AreChosenAndSentAsTheRulesSay) {
  const BadFileCase& c = GetParam();
  TestFiles files;
  const QString path = c.make(files);
  // After a refusal the dialog comes back until a file fits (cancel keeps
  // the refused name); this one is chosen then, and it alone may go out.
  const QString fitting = files.write(c.slot == Slot::photo ? "passt.jpg" : "passt.pdf", "FIT");
  const QString sent = c.choice == Choice::refused ? fitting : path;
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  UploadWindow window(server.Address(""), QStringLiteral("B1"));
  TForm1& form = *window.form;
  QLineEdit* field = c.slot == Slot::photo ? form.Edit2 : form.Edit1;
  TLabel* size = c.slot == Slot::photo ? form.Label3 : form.Label4;
  QPushButton* choose = c.slot == Slot::photo ? form.Button2 : form.Button3;
  for (QWidget* w : std::initializer_list<QWidget*>{form.Button2, form.Button3, size}) w->show();

  // The choice.
  if (c.choice == Choice::notTypeable) {
    field->setText(path);
  } else {
    DialogDriver dialogs;
    dialogs.then(Paste(path));
    if (c.choice == Choice::refused) dialogs.then(Paste(fitting));
    // A folder opens in the dialog instead of ending it; the user gives up.
    if (c.choice == Choice::dialogStays) dialogs.then(DialogDriver::cancel());
    QTest::mouseClick(choose, Qt::LeftButton);
    switch (c.choice) {
      case Choice::taken:
        EXPECT_EQ(field->text(), path);
        EXPECT_EQ(size->text(), c.sizeText);
        EXPECT_EQ(window.boxes.count(), 0);
        break;
      case Choice::refused:
        ASSERT_EQ(window.boxes.count(), 1);
        EXPECT_TRUE(window.boxes.seen()[0].text.startsWith("Die Datei ist zu groß! MAX"));
        EXPECT_EQ(field->text(), fitting);
        break;
      case Choice::dialogStays:
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_EQ(window.boxes.count(), 0);
        field->setText(path);  // the worker must cope all the same
        break;
      case Choice::notTypeable:
        break;
    }
  }
  const int boxesBefore = window.boxes.count();
  if (c.changeAfterChoice) c.changeAfterChoice(sent);

  // The upload, which never holds much more than the bodies' limits.
  ResetPeakMemory();
  const qint64 residentBefore = StatusKiB("VmRSS:");
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.boxes.count() > boxesBefore && form.Button5->isEnabled(); }, 30000));
  EXPECT_LT(StatusKiB("VmHWM:") - residentBefore, 64 * 1024) << "KiB above where it was";
  const QString said = window.boxes.seen().back().text;
  switch (c.upload) {
    case Upload::sentExactly: {
      EXPECT_EQ(said, "Das Hochladen war erfolgreich");
      ASSERT_TRUE(server.WaitForFinished(1));
      ASSERT_EQ(server.ConnectionCount(), 1u);
      const std::string part = FilePart(server.Received(0));
      const std::string bytes = ReadFile(sent);
      EXPECT_EQ(part.size(), bytes.size());
      EXPECT_TRUE(part == bytes) << "the part differs from the file";
      break;
    }
    case Upload::failedUnsent:
      EXPECT_EQ(said, "Das Hochladen ist fehlgeschlagen!");
      EXPECT_EQ(server.ConnectionCount(), 0u);
      break;
  }
  window.expectUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    ::testing::Values(
        BadFileCase{"MissingFile", Slot::pdf, [](TestFiles& f) { return f.path("fehlt.pdf"); },
                    Choice::taken, "0 MByte", Upload::failedUnsent},
        // Opening it would wait for a writer: the dialog does not take it.
        BadFileCase{"FifoInsteadOfAFile", Slot::photo,
                    [](TestFiles& f) {
                      const QString path = f.path("pipe.jpg");
                      EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                      return path;
                    },
                    Choice::dialogStays, "", Upload::failedUnsent},
        // A regular file of size 0 that has bytes all the same: none of it
        // goes out, rather than an empty part reported as sent.
        BadFileCase{"ProcFileOfSizeZero", Slot::pdf,
                    [](TestFiles&) { return QStringLiteral("/proc/self/status"); }, Choice::taken,
                    "0 MByte", Upload::failedUnsent},
        BadFileCase{"Folder", Slot::pdf,
                    [](TestFiles& f) {
                      const QString path = f.path("ordner.pdf");
                      EXPECT_TRUE(QDir().mkpath(path));
                      return path;
                    },
                    Choice::dialogStays, "", Upload::failedUnsent},
        BadFileCase{"EmptyFile", Slot::pdf, [](TestFiles& f) { return f.sized("leer.pdf", 0); },
                    Choice::taken, "0 MByte", Upload::sentExactly},
        BadFileCase{"PhotoAtTheLimit", Slot::photo,
                    [](TestFiles& f) {
                      QByteArray bytes = Jpeg();
                      bytes.append(QByteArray(2000000 - bytes.size(), '\x5A'));
                      return f.write("grenze.jpg", bytes);
                    },
                    Choice::taken, "1,91 MByte", Upload::sentExactly},
        BadFileCase{"PhotoOneByteOver", Slot::photo,
                    [](TestFiles& f) { return f.sized("zu-gross.jpg", 2000001); }, Choice::refused,
                    "", Upload::sentExactly},
        BadFileCase{"PdfAtTheLimit", Slot::pdf,
                    [](TestFiles& f) {
                      QByteArray bytes("%PDF-1.4\n");
                      for (int i = bytes.size(); i < 5000000; ++i) bytes.append(char(i * 31));
                      return f.write("grenze.pdf", bytes);
                    },
                    Choice::taken, "4,77 MByte", Upload::sentExactly},
        BadFileCase{"PdfOneByteOver", Slot::pdf,
                    [](TestFiles& f) { return f.sized("zu-gross.pdf", 5000001); }, Choice::refused,
                    "", Upload::sentExactly},
        BadFileCase{"SparseFileOf3GiB", Slot::pdf,
                    [](TestFiles& f) { return f.sized("riesig.pdf", qint64(3) << 30); },
                    Choice::refused, "", Upload::sentExactly},
        // Files that changed after their choice: the limit holds at the upload.
        BadFileCase{"PhotoSwappedForOneByteOver", Slot::photo,
                    [](TestFiles& f) { return f.write("neu.jpg", Jpeg()); }, Choice::taken,
                    "0 MByte", Upload::failedUnsent, ResizeTo(2000001)},
        BadFileCase{"PdfSwappedForSparse3GiB", Slot::pdf,
                    [](TestFiles& f) { return f.write("neu.pdf", "%PDF-1.4"); }, Choice::taken,
                    "0 MByte", Upload::failedUnsent, ResizeTo(qint64(3) << 30)},
        BadFileCase{"PdfGrownToExactlyItsLimit", Slot::pdf,
                    [](TestFiles& f) { return f.write("neu.pdf", "%PDF-1.4"); }, Choice::taken,
                    "0 MByte", Upload::sentExactly, ResizeTo(5000000)},
        BadFileCase{"JpgThatIsAPng", Slot::photo,
                    [](TestFiles& f) { return f.write("png.jpg", encode(redBlue(40, 30), "PNG")); },
                    Choice::taken, "0 MByte", Upload::sentExactly},
        BadFileCase{"TruncatedJpeg", Slot::photo,
                    [](TestFiles& f) {
                      const QByteArray jpeg = Jpeg();
                      return f.write("halb.jpg", jpeg.left(jpeg.size() * 2 / 3));
                    },
                    Choice::taken, "0 MByte", Upload::sentExactly},
        BadFileCase{"GifWithZeroDelays", Slot::photo,
                    [](TestFiles& f) {
                      return f.write("schnell.gif", animatedGif({{0, 1}, {0, 2}, {0, 3}}));
                    },
                    Choice::taken, "0 MByte", Upload::sentExactly},
        BadFileCase{
            "JpegDeclaring65000Square", Slot::photo,
            [](TestFiles& f) { return f.write("riesig.jpg", withJpegSize(Jpeg(), 65000, 65000)); },
            Choice::taken, "0 MByte", Upload::sentExactly},
        BadFileCase{
            "NameWithUmlauts", Slot::photo,
            [](TestFiles& f) { return f.write(QString::fromUtf8("Bild Grüße äöß.jpg"), Jpeg()); },
            Choice::taken, "0 MByte", Upload::sentExactly},
        BadFileCase{"NameWithCrLf", Slot::photo,
                    [](TestFiles& f) {
                      return f.write(QString::fromUtf8("a\"b\r\nX-Injected: 1 ü.jpg"), Jpeg());
                    },
                    Choice::notTypeable, "", Upload::sentExactly}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

// The file name goes out escaped, so it cannot break the part header.
TEST(BadFileNames, QuoteCrAndLfAreEscapedInThePartHeader) {
  TestFiles files;
  const QString path = files.write(QString::fromUtf8("a\"b\r\nX-Injected: 1 ü.jpg"), "JPEG");
  ScriptedServer server({{ReadRequest(), Send(kOk)}});
  UploadWindow window(server.Address(""), QStringLiteral("B2"));
  window.form->Edit2->setText(path);
  ASSERT_TRUE(window.uploadAndWait());
  ASSERT_TRUE(server.WaitForFinished(1));
  const std::string request = server.Received(0);
  const std::string escaped = QFile::encodeName(path).toStdString();
  const std::string name = "a%22b%0D%0AX-Injected: 1 \xC3\xBC.jpg";
  EXPECT_NE(request.find("filename=\"" + escaped.substr(0, escaped.rfind('/') + 1) + name + "\""),
            std::string::npos)
      << request.substr(0, 600);
  EXPECT_EQ(request.find("\r\nX-Injected"), std::string::npos);
}

}  // namespace
