// Files dropped on the upload view: drag-enter, drag-move and drop events as
// a file manager's drag delivers them, on the fields and the preview boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

#include "PictureBox.h"
#include "ScriptedServer.h"
#include "UploadWindow.h"

namespace {

using zivazedo::test::ReadRequest;
using zivazedo::test::ScriptedServer;
using zivazedo::test::Send;

class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    window = std::make_unique<UploadWindow>("http://127.0.0.1:9", QStringLiteral("D1"));
    TForm1& form = *window->form;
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
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    QTest::qWait(30);  // the choice is taken once the event has returned
    return dropped.isAccepted();
  }
  static QList<QUrl> files(std::initializer_list<QString> paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    return urls;
  }

  TestFiles dir;
  std::unique_ptr<UploadWindow> window;
};

struct TargetCase {
  const char* name;
  bool photo;
  std::function<QWidget*(TForm1&)> target;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class DropTargets : public DropTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(DropTargets, TakeTheFileAsTheDialogWould) {
  const TargetCase& c = GetParam();
  TForm1& form = *window->form;
  const QString path = dir.write(c.photo ? "foto.jpg" : "brief.pdf", std::string(1048576, 'x'));
  ASSERT_TRUE(drop(c.target(form), files({path})));
  QLineEdit* field = c.photo ? form.Edit2 : form.Edit1;
  QLineEdit* other = c.photo ? form.Edit1 : form.Edit2;
  EXPECT_EQ(field->text(), path);
  EXPECT_TRUE(other->text().isEmpty());
  EXPECT_EQ((c.photo ? form.Label3 : form.Label4)->text(), "1 MByte");
  EXPECT_EQ(window->boxes.count(), 0);
}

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
  ASSERT_TRUE(drop(form.Panel2, files({path})));
  EXPECT_FALSE(form.JvThumbImage1->picture().isNull());
  EXPECT_FALSE(form.JvThumbImage2->picture().isNull());
}

TEST_F(DropTest, FileOverItsLimitShowsTheBoxAndKeepsTheField) {
  TForm1& form = *window->form;
  const QString kept = dir.write("alt.pdf", "%PDF");
  ASSERT_TRUE(drop(form.Edit1, files({kept})));
  const QString big = dir.sized("gross.pdf", 5000001);

  drop(form.Edit1, files({big}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->boxes.count() == 1; }, 5000));
  EXPECT_EQ(window->boxes.seen()[0].text, "Die Datei ist zu groß! MAX 5 MB");
  EXPECT_EQ(window->boxes.seen()[0].caption, "ACHTUNG");
  EXPECT_EQ(form.Edit1->text(), kept);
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
  for (QWidget* target : std::initializer_list<QWidget*>{form.Edit2, form.Edit1, form.Panel1}) {
    EXPECT_FALSE(drop(target, urls)) << target->objectName().toStdString();
  }
  EXPECT_TRUE(form.Edit1->text().isEmpty());
  EXPECT_TRUE(form.Edit2->text().isEmpty());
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
  ScriptedServer server({{ReadRequest(), zivazedo::test::HoldOpen()}});
  UploadWindow busy(server.Address(""), QStringLiteral("D2"));
  TForm1& form = *busy.form;
  form.Edit1->setText(dir.write("a.pdf", "%PDF"));
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button5->text() == "Bitte warten"; }, 5000));
  EXPECT_FALSE(drop(form.Edit2, files({dir.write("b.jpg", "1")})));
  EXPECT_TRUE(form.Edit2->text().isEmpty());
  server.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button5->isEnabled(); }, 10000));
  EXPECT_TRUE(drop(form.Edit2, files({dir.path("b.jpg")})));
}

}  // namespace
