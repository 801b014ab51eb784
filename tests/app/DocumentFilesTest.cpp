// The drop handling and the document dialog on their own, without the window.
#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTest>
#include <QUrl>

#include "DocumentFiles.h"
#include "TestFiles.h"

namespace {

// While a file is dragged nothing looks at the disk, even when the drag
// names nothing there: the file is checked once, at the drop.
TEST(DocumentDropTest, LooksAtTheDiskOnlyAtTheDrop) {
  QLineEdit field;
  QStringList checked;
  QStringList taken;
  DocumentDrop drops(
      nullptr, [] { return true; }, [&](UploadDocument, const QString& path) { taken << path; },
      [&](const QString& path) {
        checked << path;
        return ChosenFile::Regular;
      });
  drops.watch(&field, UploadDocument::Pdf);
  const QString path = QStringLiteral("/nowhere/at/all/brief.pdf");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&field, &enter);
  EXPECT_TRUE(enter.isAccepted());
  for (int i = 0; i < 20; ++i) {
    QDragMoveEvent move(at + QPoint(i, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &move);
    EXPECT_TRUE(move.isAccepted());
  }
  EXPECT_TRUE(checked.isEmpty()) << "the disk was looked at during the drag";
  QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&field, &dropped);
  EXPECT_TRUE(dropped.isAccepted());
  EXPECT_EQ(checked, QStringList{path});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !taken.isEmpty(); }, 5000));
  EXPECT_EQ(taken, QStringList{path});
}

// The dialog tells the kind of a listed file by its name, never by reading
// it: reading waits for ever on some files (/proc/kmsg). A file without an
// extension holding a PNG is then of no known kind.
TEST(DocumentDialogTest, TellsAFilesKindByItsNameAlone) {
  TestFiles dir;
  const QString png = dir.path("bild");
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(png, "PNG"));
  const QMimeDatabase kinds;
  ASSERT_EQ(kinds.mimeTypeForFile(png).name(), "image/png");  // what reading finds

  DocumentDialog dialog(nullptr, {QStringLiteral("pdf (*.pdf)")});
  ASSERT_NE(dialog.iconProvider(), nullptr);
  const auto kindOf = [&](const QString& path) {
    return dialog.iconProvider()->type(QFileInfo(path)).toStdString();
  };
  const auto comment = [&](const char* name) {
    return kinds.mimeTypeForName(QString::fromLatin1(name)).comment().toStdString();
  };
  EXPECT_EQ(kindOf(png), comment("application/octet-stream"));
  EXPECT_EQ(kindOf(dir.write("brief.pdf", "no pdf at all")), comment("application/pdf"));
}

}  // namespace
