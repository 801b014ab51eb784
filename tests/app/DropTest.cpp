// Files dropped on the upload view: drag-enter, drag-move and drop events as
// a file manager's drag delivers them, on the fields and the preview boxes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QUrl>
#include <cstring>

#include "DialogDriver.h"
#include "PictureBox.h"
#include "ScriptedServer.h"
#include "UploadWindow.h"

namespace {

using zivazedo::test::ReadRequest;
using zivazedo::test::ScriptedServer;
using zivazedo::test::Send;

// Each test gets a window already on the upload view, with the German locale and a fresh folder.
// None of these tests upload through this window; RefusedWhileAnUploadRuns builds its own window
// against a scripted server.
class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    window = std::make_unique<UploadWindow>("http://127.0.0.1:9", QStringLiteral("D1"));
    TForm1& form = *window->form;
    // The drop targets and size labels are shown so that events and text checks reach visible
    // widgets.
    for (QWidget* w : std::initializer_list<QWidget*>{form.Button2, form.Button3, form.Label3,
                                                      form.Label4, form.Panel1}) {
      w->show();
    }
  }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }

  // Drags the addresses onto the widget and drops them there, as the window
  // system delivers it; returns whether the drop was accepted. The target
  // refusing at drag-enter ends the drag there, as with a real drag.
  static bool drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    // The events are aimed at the centre of the target, so they land inside it whatever its size.
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refusal at drag-enter ends the drag, so no move or drop event is sent and the result is
    // false.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) return false;
    // The drop event takes the point as QPointF, while the enter and move events take it as
    // QPoint.
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    QTest::qWait(30);  // the choice is taken once the event has returned
    return dropped.isAccepted();
  }
  // Turns local paths into file URLs, the form a file manager's drag carries.
  static QList<QUrl> files(std::initializer_list<QString> paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    return urls;
  }

  TestFiles dir;
  std::unique_ptr<UploadWindow> window;
};

// photo picks which field and size label the dropped file should land in; target picks the widget
// the drop is sent to.
struct TargetCase {
  const char* name;
  bool photo;
  std::function<QWidget*(TForm1&)> target;
};

// Lets gtest print a case by its name, not by its bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class DropTargets : public DropTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(DropTargets, TakeTheFileAsTheDialogWould) {
  const TargetCase& c = GetParam();
  TForm1& form = *window->form;
  // 1048576 bytes is exactly 1 MiB, so the label must read "1 MByte".
  const QString path = dir.write(c.photo ? "foto.jpg" : "brief.pdf", std::string(1048576, 'x'));
  ASSERT_TRUE(drop(c.target(form), files({path})));
  QLineEdit* field = c.photo ? form.Edit2 : form.Edit1;
  QLineEdit* other = c.photo ? form.Edit1 : form.Edit2;
  EXPECT_EQ(field->text(), path);
  // A drop fills only its own slot's field and leaves the other slot empty.
  EXPECT_TRUE(other->text().isEmpty());
  EXPECT_EQ((c.photo ? form.Label3 : form.Label4)->text(), "1 MByte");
  EXPECT_EQ(window->boxes.count(), 0);
}

// Both preview panels take photos just as the photo field does; only Edit1 takes the PDF.
INSTANTIATE_TEST_SUITE_P(
    Drop, DropTargets,
    ::testing::Values(TargetCase{"PhotoField", true, [](TForm1& f) { return f.Edit2; }},
                      TargetCase{"DetailPreview", true, [](TForm1& f) { return f.Panel1; }},
                      TargetCase{"ListPreview", true, [](TForm1& f) { return f.Panel2; }},
                      TargetCase{"PdfField", false, [](TForm1& f) { return f.Edit1; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropTest, DroppedPhotoShowsInBothPreviews) {
  TForm1& form = *window->form;
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::green);
  const QString path = dir.path("bild.jpg");
  ASSERT_TRUE(image.save(path, "JPG"));
  // Dropping on the list preview fills the detail preview as well.
  ASSERT_TRUE(drop(form.Panel2, files({path})));
  EXPECT_FALSE(form.JvThumbImage1->picture().isNull());
  EXPECT_FALSE(form.JvThumbImage2->picture().isNull());
}

TEST_F(DropTest, FileOverItsLimitShowsTheBoxAndKeepsTheField) {
  TForm1& form = *window->form;
  // A 4-byte file, so the label reads "0 MByte" both before and after the refused drop.
  const QString kept = dir.write("alt.pdf", "%PDF");
  ASSERT_TRUE(drop(form.Edit1, files({kept})));
  const QString big = dir.sized("gross.pdf", 5000001);

  // The result is not checked here; the box may appear after the event returns, so the test waits
  // for it instead.
  drop(form.Edit1, files({big}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->boxes.count() == 1; }, 5000));
  EXPECT_EQ(window->boxes.seen()[0].text, "Die Datei ist zu groß! MAX 5 MB");
  EXPECT_EQ(window->boxes.seen()[0].caption, "ACHTUNG");
  EXPECT_EQ(form.Edit1->text(), kept);
  // After a refusal the label still shows the kept file's size.
  EXPECT_EQ(form.Label4->text(), "0 MByte");
}

struct RefusedCase {
  const char* name;
  std::function<QList<QUrl>(TestFiles&)> urls;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedDrops : public DropTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDrops, ChangeNothing) {
  TForm1& form = *window->form;
  const QList<QUrl> urls = GetParam().urls(dir);
  // Every target must refuse, and nothing may change on any of them.
  for (QWidget* target : std::initializer_list<QWidget*>{form.Edit2, form.Edit1, form.Panel1}) {
    EXPECT_FALSE(drop(target, urls)) << target->objectName().toStdString();
  }
  EXPECT_TRUE(form.Edit1->text().isEmpty());
  EXPECT_TRUE(form.Edit2->text().isEmpty());
  // The label stays empty, not "keine Datei gewählt", because no dialog ever ran.
  EXPECT_TRUE(form.Label3->text().isEmpty());
  EXPECT_EQ(window->boxes.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drop, RefusedDrops,
    ::testing::Values(RefusedCase{"SeveralFiles",
                                  [](TestFiles& d) {
                                    return QList<QUrl>{QUrl::fromLocalFile(d.write("a.jpg", "1")),
                                                       QUrl::fromLocalFile(d.write("b.jpg", "2"))};
                                  }},
                      RefusedCase{"Folder",
                                  [](TestFiles& d) {
                                    EXPECT_TRUE(QDir().mkpath(d.path("ordner.jpg")));
                                    return QList<QUrl>{QUrl::fromLocalFile(d.path("ordner.jpg"))};
                                  }},
                      RefusedCase{"WebAddress",
                                  [](TestFiles&) {
                                    // An address that is not a local file is refused.
                                    return QList<QUrl>{
                                        QUrl(QStringLiteral("https://example.org/a.jpg"))};
                                  }},
                      RefusedCase{"NoAddressAtAll", [](TestFiles&) { return QList<QUrl>{}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropTest, RefusedOutsideTheUploadView) {
  TForm1& form = *window->form;
  form.Label15Click();  // the account view
  EXPECT_FALSE(drop(form.Edit2, files({dir.write("a.jpg", "1")})));
  form.E1Click();  // signed out
  EXPECT_FALSE(drop(form.Edit1, files({dir.write("a.pdf", "1")})));
  EXPECT_TRUE(form.Edit1->text().isEmpty());
  EXPECT_TRUE(form.Edit2->text().isEmpty());
}

TEST_F(DropTest, RefusedWhileAnUploadRuns) {
  // HoldOpen reads the request and sends no answer, so the upload stays running until Release().
  ScriptedServer server({{ReadRequest(), zivazedo::test::HoldOpen()}});
  UploadWindow busy(server.Address(""), QStringLiteral("D2"));
  TForm1& form = *busy.form;
  form.Edit1->setText(dir.write("a.pdf", "%PDF"));
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  // "Bitte warten" on the button marks the upload as running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button5->text() == "Bitte warten"; }, 5000));
  EXPECT_FALSE(drop(form.Edit2, files({dir.write("b.jpg", "1")})));
  EXPECT_TRUE(form.Edit2->text().isEmpty());
  server.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button5->isEnabled(); }, 10000));
  // b.jpg was written by the refused drop above, so this drop names a file that exists; it is
  // taken once the upload has ended.
  EXPECT_TRUE(drop(form.Edit2, files({dir.path("b.jpg")})));
}

// What a name stands for on the disk decides whether a drop or a name typed
// into the PDF's dialog is taken. Only a regular file that opens for reading
// is; a typed name of nothing at all is taken too (the upload reports it).
// Nothing here may wait: not for a FIFO's writer, nor on a device.
struct DiskCase {
  const char* name;
  std::function<QString(TestFiles&)> make;
  // Whether a drop onto the photo field takes the name.
  bool dropTaken;
  // Whether typing the name into the PDF's dialog takes it.
  bool typedTaken;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

// Creates a symbolic link at name pointing to target. The target need not exist, which is how
// DanglingLink is made.
QString symlinkTo(TestFiles& d, const QString& target, const char* name) {
  const QString link = d.path(name);
  EXPECT_TRUE(QFile::link(target, link));
  return link;
}

// A Unix domain socket bound to a name in the folder.
QString socketIn(TestFiles& d) {
  const QString path = d.path("sock.pdf");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  // The zeroed address leaves a NUL after the name only if the name is shorter than sun_path.
  EXPECT_LT(name.size(), int(sizeof address.sun_path));
  std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
  // bind() creates the socket's entry in the folder; closing the descriptor leaves that entry on
  // disk.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  return path;
}

class DiskEntries : public DropTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(DiskEntries, AreTakenOnlyAsARegularReadableFile) {
  const DiskCase& c = GetParam();
  TForm1& form = *window->form;
  const QString path = c.make(dir);

  // The drop goes to the photo field even though the names end in .pdf.
  EXPECT_EQ(drop(form.Edit2, files({path})), c.dropTaken);
  EXPECT_EQ(form.Edit2->text(), c.dropTaken ? path : QString());
  // A taken name reads "0 MByte": the 4-byte file and the proc file both round to 0.
  EXPECT_EQ(form.Label3->text(), c.dropTaken ? QStringLiteral("0 MByte") : QString());

  // A refused name keeps the dialog open, as a folder does; the user gives up.
  DialogDriver dialogs;
  dialogs.then(DialogDriver::choose(path));
  dialogs.then(DialogDriver::cancel());
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  // A taken name ends the dialog at once; a refused one keeps it open, and the queued cancel
  // closes the second showing.
  EXPECT_EQ(dialogs.shown(), c.typedTaken ? 1 : 2);
  EXPECT_EQ(form.Edit1->text(), c.typedTaken ? path : QString());
  EXPECT_EQ(form.Label4->text(),
            c.typedTaken ? QStringLiteral("0 MByte") : QStringLiteral("keine Datei gewählt"));
  EXPECT_EQ(window->boxes.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drop, DiskEntries,
    ::testing::Values(
        DiskCase{"RegularFile", [](TestFiles& d) { return d.write("a.pdf", "%PDF"); }, true, true},
        DiskCase{"LinkToARegularFile",
                 [](TestFiles& d) { return symlinkTo(d, d.write("a.pdf", "%PDF"), "link.pdf"); },
                 true, true},
        // Regular, with a size of 0 and bytes all the same: the upload finds
        // the difference and fails.
        DiskCase{"ProcFile", [](TestFiles&) { return QStringLiteral("/proc/self/status"); }, true,
                 true},
        DiskCase{"NothingOfThatName", [](TestFiles& d) { return d.path("fehlt.pdf"); }, false,
                 true},
        DiskCase{"Folder",
                 [](TestFiles& d) {
                   EXPECT_TRUE(QDir().mkpath(d.path("ordner.pdf")));
                   return d.path("ordner.pdf");
                 },
                 false, false},
        DiskCase{"Fifo",
                 [](TestFiles& d) {
                   const QString path = d.path("pipe.pdf");
                   EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                   return path;
                 },
                 false, false},
        DiskCase{"Socket", socketIn, false, false},
        DiskCase{"DeviceNode", [](TestFiles&) { return QStringLiteral("/dev/null"); }, false,
                 false},
        DiskCase{"DanglingLink",
                 [](TestFiles& d) { return symlinkTo(d, d.path("weg.pdf"), "link.pdf"); }, false,
                 false},
        // Write-only for every user, root too: a regular file that cannot be read.
        DiskCase{"UnreadableFile",
                 [](TestFiles&) { return QStringLiteral("/proc/sys/vm/drop_caches"); }, false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// While a file is dragged over the window nothing looks at the disk: a drag
// naming a folder is welcome until the drop.
TEST_F(DropTest, DragOfAFolderIsWelcomeUntilTheDrop) {
  TForm1& form = *window->form;
  // The folder carries a .pdf name, so only what it is on disk can make the drop fail.
  EXPECT_TRUE(QDir().mkpath(dir.path("ordner.pdf")));
  QMimeData data;
  data.setUrls(files({dir.path("ordner.pdf")}));
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.Edit1, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.Edit1, &move);
  EXPECT_TRUE(move.isAccepted());
  QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.Edit1, &dropped);
  // The disk is checked at the drop, which finds a folder and refuses it.
  EXPECT_FALSE(dropped.isAccepted());
  // The wait gives any choice taken after the event returns time to arrive before the field is
  // checked.
  QTest::qWait(30);
  EXPECT_TRUE(form.Edit1->text().isEmpty());
}

}  // namespace
