// Choosing the photo and the PDF through the real window, with the file
// dialogs answered as a user would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include "BorderedPanel.h"
#include "DialogDriver.h"
#include "GifWriter.h"
#include "MessageBoxWatcher.h"
#include "PictureBox.h"
#include "TLabel.h"
#include "TestFiles.h"
#include "upload.h"

namespace {

class DocumentChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The German locale makes sizes read with a decimal comma, as in "1,91 MByte"; TearDown puts
    // the system locale back so later suites see their usual formats.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A fatal failure here ends the test before any file is written into a folder that does not
    // exist.
    ASSERT_TRUE(dir.isValid());
    form = std::make_unique<TForm1>(QStringLiteral("http://portal.test"));
    form->show();
    form->Label10Click();  // the upload view, as after a login
    // These are shown one by one so that the clicks and the text and geometry checks below reach
    // visible widgets.
    for (QWidget* w :
         std::initializer_list<QWidget*>{form->Edit1, form->Edit2, form->Button2, form->Button3,
                                         form->Panel1, form->Label3, form->Label4}) {
      w->show();
    }
  }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }

  // Writes a solid green picture of the given size and returns its path. GIF goes through solidGif
  // because QImage cannot write GIF; a failed save is only recorded, so the caller still gets the
  // path.
  QString picture(const QString& name, int width, int height, const char* format) {
    if (QByteArray(format) == "GIF") {
      return dir.write(name, solidGif(width, height, QColor(10, 200, 30)));
    }
    const QString path = dir.path(name);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    EXPECT_TRUE(image.save(path, format));
    return path;
  }
  void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Each test's files live here; picture(), sized() and write() all return paths inside it.
  TestFiles dir;
  std::unique_ptr<TForm1> form;
  // Each then() queues one answer for the next file dialog a click opens, so answers must be
  // queued before the click that needs them.
  DialogDriver dialogs;
  MessageBoxWatcher boxes;
};

TEST_F(DocumentChoiceTest, PhotoAtTheLimitIsAcceptedAndOneByteMoreIsRefused) {
  // 2000000 bytes is 2000000 / 1048576 = 1.907 MiB, which shows as "1,91 MByte"; the limit is
  // counted in bytes, while the message says "MAX 2 MB".
  const QString atLimit = dir.sized("limit.jpg", 2000000);
  const QString over = dir.sized("over.jpg", 2000001);
  dialogs.then(DialogDriver::choose(atLimit));
  click(form->Button2);
  EXPECT_EQ(form->Edit2->text(), atLimit);
  EXPECT_EQ(form->Label3->text(), "1,91 MByte");
  EXPECT_EQ(boxes.count(), 0);

  dialogs.then(DialogDriver::choose(over));
  dialogs.then(DialogDriver::cancel());  // keeps the too-large name: asked again
  dialogs.then(DialogDriver::choose(atLimit));
  click(form->Button2);
  ASSERT_EQ(boxes.count(), 2);
  EXPECT_EQ(boxes.seen()[0].text, "Die Datei ist zu groß! MAX 2 MB");
  EXPECT_EQ(boxes.seen()[0].caption, "ACHTUNG");
  EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
  // Four dialogs in all: one from the first click and three here, because the refusal and the
  // cancel that keeps the refused name each bring the dialog back.
  EXPECT_EQ(dialogs.shown(), 4);
  EXPECT_EQ(form->Edit2->text(), atLimit);
}

TEST_F(DocumentChoiceTest, RefusedPhotoClearsThePathWhileTheMessageShows) {
  const QString small = picture("small.jpg", 20, 20, "JPG");
  dialogs.then(DialogDriver::choose(small));
  click(form->Button2);
  ASSERT_EQ(form->Edit2->text(), small);
  // Starts as "unset", so if the second answer never runs the isEmpty check below fails instead of
  // passing by accident.
  QString pathDuringMessage = QStringLiteral("unset");
  const QString over = dir.sized("over.jpg", 2000001);
  dialogs.then(DialogDriver::choose(over));
  // This answer runs when the dialog comes back after the refusal, so it reads the field as it
  // stands while the refusal is handled.
  dialogs.then([&](QFileDialog* d) {
    pathDuringMessage = form->Edit2->text();
    DialogDriver::choose(small)(d);
  });
  click(form->Button2);
  EXPECT_TRUE(pathDuringMessage.isEmpty());
  EXPECT_EQ(form->Edit2->text(), small);
}

TEST_F(DocumentChoiceTest, PdfAtTheLimitIsAcceptedAndARefusalKeepsTheOldPath) {
  // 5000000 / 1048576 = 4.768 MiB, shown as "4,77 MByte".
  const QString atLimit = dir.sized("doc.pdf", 5000000);
  dialogs.then(DialogDriver::choose(atLimit));
  click(form->Button3);
  EXPECT_EQ(form->Edit1->text(), atLimit);
  EXPECT_EQ(form->Label4->text(), "4,77 MByte");
  // right() + 1 is the label's right edge, x plus width. The size text must end there, whatever
  // its length.
  EXPECT_EQ(form->Label4->geometry().right() + 1, 216);

  const QString over = dir.sized("big.pdf", 5000001);
  QString pathDuringMessage;
  dialogs.then(DialogDriver::choose(over));
  dialogs.then([&](QFileDialog* d) {
    pathDuringMessage = form->Edit1->text();
    DialogDriver::choose(atLimit)(d);
  });
  click(form->Button3);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes.seen()[0].text, "Die Datei ist zu groß! MAX 5 MB");
  // For the PDF the old path stays in the field during a refusal, whereas a refused photo empties
  // its field (see the test above).
  EXPECT_EQ(pathDuringMessage, atLimit);
}

TEST_F(DocumentChoiceTest, CancellingTheFirstDialogChoosesNothing) {
  dialogs.then(DialogDriver::cancel());
  click(form->Button2);
  EXPECT_EQ(form->Label3->text(), "keine Datei gewählt");
  EXPECT_TRUE(form->Edit2->text().isEmpty());
  dialogs.then(DialogDriver::cancel());
  click(form->Button3);
  EXPECT_EQ(form->Label4->text(), "keine Datei gewählt");
  EXPECT_TRUE(form->Edit1->text().isEmpty());
}

TEST_F(DocumentChoiceTest, CancellingALaterDialogReusesThePreviousFile) {
  const QString photo = picture("photo.jpg", 300, 150, "JPG");
  dialogs.then(DialogDriver::choose(photo));
  click(form->Button2);
  ASSERT_EQ(form->Edit2->text(), photo);
  // The field, preview and label are emptied by hand, so only the cancelled dialog below can fill
  // them again.
  form->Edit2->clear();
  form->JvThumbImage1->clearPicture();
  form->Label3->setText(QString());

  dialogs.then(DialogDriver::cancel());
  click(form->Button2);
  EXPECT_EQ(form->Edit2->text(), photo);
  EXPECT_TRUE(form->JvThumbImage1->hasPicture());
  EXPECT_FALSE(form->Label3->text().isEmpty());
  // The dialog offered the previous file's bare name, not its full path.
  EXPECT_EQ(dialogs.namesSeen.last(), QStringLiteral("photo.jpg"));
}

// The previous choice is looked at again: once it is no regular file, a
// cancel takes nothing, and opening it would wait for a writer.
TEST_F(DocumentChoiceTest, CancellingALaterDialogRefusesAPreviousFileThatIsNowAFifo) {
  const QString pdf = dir.write("brief.pdf", "%PDF");
  dialogs.then(DialogDriver::choose(pdf));
  click(form->Button3);
  ASSERT_EQ(form->Edit1->text(), pdf);
  form->Edit1->clear();
  form->Label4->setText(QString());
  ASSERT_TRUE(QFile::remove(pdf));
  // The chosen name now stands for a FIFO with the same path; opening it for reading would block
  // until a writer appears.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pdf).constData(), 0600), 0);

  dialogs.then(DialogDriver::cancel());
  click(form->Button3);
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  EXPECT_TRUE(form->Label4->text().isEmpty());
  EXPECT_EQ(boxes.count(), 0);
}

TEST_F(DocumentChoiceTest, PreviewsScaleJpegGifAndBitmapIntoBothBoxes) {
  struct Row {
    const char* name;
    const char* format;
  };
  // Each 400x200 picture keeps its 2:1 shape. At 169 wide its height would be 84.5, kept as 84; at
  // 81 wide it would be 40.5, kept as 40.
  for (const Row& row : {Row{"wide.jpg", "JPG"}, Row{"wide.gif", "GIF"}, Row{"wide.bmp", "BMP"}}) {
    const QString path = picture(row.name, 400, 200, row.format);
    dialogs.then(DialogDriver::choose(path));
    click(form->Button2);
    EXPECT_EQ(form->Edit2->text(), path) << row.name;
    EXPECT_EQ(form->JvThumbImage1->pictureRect(), QRect(0, 0, 169, 84)) << row.name;
    EXPECT_EQ(form->JvThumbImage2->pictureRect(), QRect(0, 0, 81, 40)) << row.name;
  }
  const QString small = picture("small.bmp", 30, 20, "BMP");
  dialogs.then(DialogDriver::choose(small));
  click(form->Button2);
  EXPECT_EQ(form->JvThumbImage1->pictureRect(), QRect(0, 0, 30, 20));  // never enlarged
}

TEST_F(DocumentChoiceTest, AJpgThatIsNoJpegIsChosenButKeepsThePreviews) {
  const QString good = picture("good.jpg", 50, 50, "JPG");
  dialogs.then(DialogDriver::choose(good));
  click(form->Button2);
  const QImage before = form->JvThumbImage1->picture();
  ASSERT_FALSE(before.isNull());

  // A PNG under a .jpg name: the path is still taken, but the preview must not change.
  const QString fake = picture("fake.jpg", 60, 60, "PNG");
  dialogs.then(DialogDriver::choose(fake));
  click(form->Button2);
  EXPECT_EQ(form->Edit2->text(), fake);
  EXPECT_EQ(form->JvThumbImage1->picture(), before);
  // A 60x60 PNG of one colour is far below 0.005 MiB, so its size rounds to "0 MByte".
  EXPECT_EQ(form->Label3->text(), "0 MByte");
  EXPECT_EQ(boxes.count(), 0);
}

TEST_F(DocumentChoiceTest, ANameOfAMissingFileIsAcceptedWithZeroSize) {
  const QString missing = dir.path("fehlt.pdf");
  dialogs.then(DialogDriver::choose(missing));
  click(form->Button3);
  EXPECT_EQ(form->Edit1->text(), missing);
  // A name with nothing on disk is accepted by the dialog; its size reads as 0.
  EXPECT_EQ(form->Label4->text(), "0 MByte");
}

TEST_F(DocumentChoiceTest, TheDialogKeepsTheFilterOfTheLastConfirmedChoice) {
  const QString gif = picture("anim.gif", 10, 10, "GIF");
  dialogs.then([&](QFileDialog* d) {
    // Confirming a choice under the gif filter makes gif the filter that the next dialog opens
    // with.
    d->selectNameFilter(QStringLiteral("gif (*.gif)"));
    DialogDriver::choose(gif)(d);
  });
  click(form->Button2);
  dialogs.then([&](QFileDialog* d) {
    // Picking bmp and then cancelling must not change the filter, so the third dialog still shows
    // gif.
    d->selectNameFilter(QStringLiteral("bmp (*.bmp)"));
    DialogDriver::cancel()(d);
  });
  click(form->Button2);
  dialogs.then(DialogDriver::cancel());
  click(form->Button2);
  ASSERT_EQ(dialogs.filtersSeen.size(), 3);
  // The dialog shows the filters by their display names.
  EXPECT_EQ(dialogs.filtersSeen[0], "jpg");
  EXPECT_EQ(dialogs.filtersSeen[1], "gif");
  EXPECT_EQ(dialogs.filtersSeen[2], "gif");
}

}  // namespace
