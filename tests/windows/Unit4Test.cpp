// The Update window against a local version page: the comparison of the
// texts, the download offer, the guarded field read and its message.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <ostream>

#include "BusyPage.h"
#include "DocumentView.h"
#include "MessageBoxWatcher.h"
#include "OpenUrlRecorder.h"
#include "PortalAddresses.h"
#include "TLabel.h"
#include "Unit4.h"
#include "VersionPageServer.h"

namespace {

const QString kOwnVersion = QStringLiteral("1.02");
const QString kReadError = QStringLiteral("Fehler bei der Versionsüberprüfung!");
const QString kNothingNew = QStringLiteral("keine neue Version verfügbar");

class UpdateWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new VersionPageServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    ProgramVersion = kOwnVersion;
    form = std::make_unique<TForm4>(server->base());
    form->show();
  }

  // Clicks "Überprüfe auf neue Version" and returns once the check is done.
  // A page that never completes is cut off after 30 s so the test ends.
  void runCheck() {
    bool cutOff = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, form.get(), [&] {
      cutOff = true;
      form->WebBrowser1->Navigate(QStringLiteral("about:blank"));
    });
    watchdog.start(30000);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_FALSE(cutOff) << "the version page did not complete within 30 s";
  }

  static VersionPageServer* server;
  std::unique_ptr<TForm4> form;
  MessageBoxWatcher boxes;
};

VersionPageServer* UpdateWindowTest::server = nullptr;

void expectReadErrorBox(const MessageBoxWatcher& boxes) {
  ASSERT_EQ(boxes.count(), 1);
  const MessageBoxWatcher::Seen& box = boxes.seen().front();
  EXPECT_EQ(box.text, kReadError);
  EXPECT_EQ(box.caption, QStringLiteral("ACHTUNG"));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_TRUE(box.modal);
}

TEST_F(UpdateWindowTest, StartsWithOwnVersionAndNoOffer) {
  EXPECT_EQ(form->Label3->text(), kOwnVersion);
  EXPECT_TRUE(form->Label4->text().isEmpty());
  EXPECT_TRUE(form->Label5->text().isEmpty());
  EXPECT_TRUE(form->Button2->isHidden());
  EXPECT_TRUE(form->Label6->isHidden());
}

struct VersionCase {
  const char* name;
  std::optional<std::string> remote;  // none: a page without the field
  std::string page;                   // used when remote is none
  QString shownRemote;
  bool offered;
  QString buttonCaption;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionCheckTest : public UpdateWindowTest,
                         public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheckTest, ComparesTextsAndOffersDownload) {
  const VersionCase& c = GetParam();
  if (c.remote) {
    server->setVersion(*c.remote);
  } else {
    server->setPage(c.page);
  }

  runCheck();

  EXPECT_EQ(form->Label4->text(), c.shownRemote);
  EXPECT_EQ(!form->Button2->isHidden(), c.offered);
  EXPECT_EQ(!form->Label6->isHidden(), c.offered);
  if (c.offered) {
    EXPECT_EQ(form->Button2->text(), c.buttonCaption);
    EXPECT_TRUE(form->Label5->text().isEmpty());
  } else {
    EXPECT_EQ(form->Label5->text(), kNothingNew);
  }
  if (c.remote) {
    EXPECT_EQ(boxes.count(), 0) << boxes.seen().front().text.toStdString();
  } else {
    expectReadErrorBox(boxes);
  }
}

const std::string kNoForm = "<html><body><p>Wartungsarbeiten</p></body></html>";
const std::string kFormWithoutField =
    "<html><body><form><input name=\"release\" value=\"1.02\"></form></body></html>";

INSTANTIATE_TEST_SUITE_P(
    Pages, VersionCheckTest,
    ::testing::Values(VersionCase{"SameVersion", "1.02", "", "1.02", false, ""},
                      VersionCase{"OlderVersion", "1.01", "", "1.01", true,
                                  "Version 1.01 ist verfügbar hier downloaden"},
                      VersionCase{"NewerVersion", "1.10", "", "1.10", true,
                                  "Version 1.10 ist verfügbar hier downloaden"},
                      VersionCase{"LeadingBlankCountsAsNew", " 1.02", "", " 1.02", true,
                                  "Version  1.02 ist verfügbar hier downloaden"},
                      VersionCase{"PageWithoutForm", std::nullopt, kNoForm, "", true,
                                  "Version  ist verfügbar hier downloaden"},
                      VersionCase{"FormWithoutVersionField", std::nullopt, kFormWithoutField, "",
                                  true, "Version  ist verfügbar hier downloaden"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(UpdateWindowTest, EqualVersionAfterNewOneSetsLabel5WhileLabel6StillShows) {
  server->setVersion("1.01");
  runCheck();
  server->setVersion("1.02");
  runCheck();

  EXPECT_EQ(form->Label4->text(), QStringLiteral("1.02"));
  EXPECT_EQ(form->Label5->text(), kNothingNew);
  EXPECT_FALSE(form->Label6->isHidden());
  EXPECT_FALSE(form->Button2->isHidden());
  EXPECT_EQ(form->Button2->text(), QStringLiteral("Version 1.01 ist verfügbar hier downloaden"));
  EXPECT_EQ(form->Label5->geometry().topLeft(), form->Label6->geometry().topLeft());
}

// The rightmost column of the label's text that is drawn darker than the
// white panel beneath it, counted from the label's left edge; -1 for none.
int rightmostInk(const TLabel* label) {
  const QImage shot = label->parentWidget()->grab(label->geometry()).toImage();
  for (int x = shot.width() - 1; x >= 0; --x) {
    for (int y = 0; y < shot.height(); ++y) {
      if (qGray(shot.pixel(x, y)) < 160) return x;
    }
  }
  return -1;
}

TEST_F(UpdateWindowTest, VersionTextWithTagsIsShownAsItStands) {
  const std::string version = "1.03 <b>x</b>";
  server->setVersion(version);

  runCheck();

  ASSERT_EQ(form->Label4->text(), QString::fromStdString(version));
  // Every character is drawn, tags included: the ink reaches into the last ">".
  const int lastTagStart =
      QFontMetrics(form->Label4->font()).horizontalAdvance(QStringLiteral("1.03 <b>x</b"));
  EXPECT_GT(rightmostInk(form->Label4), lastTagStart);
  EXPECT_EQ(form->Button2->text(),
            QStringLiteral("Version 1.03 <b>x</b> ist verfügbar hier downloaden"));
}

TEST_F(UpdateWindowTest, UnreachablePortalReportsReadErrorAndOffersEmptyVersion) {
  // A port that was free a moment ago: the connection is refused.
  QString base;
  {
    VersionPageServer closed;
    base = closed.base();
  }
  form = std::make_unique<TForm4>(base);
  form->show();

  runCheck();

  expectReadErrorBox(boxes);
  EXPECT_TRUE(form->Label4->text().isEmpty());
  EXPECT_EQ(form->Button2->text(), QStringLiteral("Version  ist verfügbar hier downloaden"));
}

TEST_F(UpdateWindowTest, WindowDestroyedDuringWaitEndsCheckWithoutTouchingIt) {
  server->hold();
  QPointer<TForm4> gone(form.get());
  QTimer::singleShot(300, [this] { form.reset(); });

  gone->Button1Click();

  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(boxes.count(), 0);
  server->release();
}

TEST_F(UpdateWindowTest, DownloadButtonOpensDownloadAddress) {
  OpenUrlRecorder opened;
  server->setVersion("1.03");
  runCheck();

  QTest::mouseClick(form->Button2, Qt::LeftButton);

  EXPECT_EQ(
      opened.urls,
      QStringList{QString::fromStdString(zivazedo::DownloadAddress(server->base().toStdString()))});
}

TEST_F(UpdateWindowTest, CloseBoxHidesWindowAndKeepsItsState) {
  server->setVersion("1.01");
  runCheck();
  QPointer<TForm4> kept(form.get());

  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  ASSERT_FALSE(kept.isNull());
  form->show();

  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Label4->text(), QStringLiteral("1.01"));
  EXPECT_FALSE(form->Button2->isHidden());
}

class SupersededCheckTest : public UpdateWindowTest,
                            public ::testing::WithParamInterface<BusyWhile> {};

// A second click on "Überprüfe auf neue Version" while the first still waits
// for the page or reads it: the first ends quietly, the second's result shows.
// The first's page is held by the server, or it is complete and its read waits
// for a busy script.
TEST_P(SupersededCheckTest, OnlyTheLatestClickDecides) {
  const BusyWhile busyWhile = GetParam();
  const int before = server->requests();
  if (busyWhile == BusyWhile::Load) {
    server->setVersion("1.05");
    server->hold();
  } else {
    server->setPage(
        busyPage("<form action=\"x\"><input name=\"version\" value=\"1.05\"></form>", 2000));
  }

  // The second click: 300 ms into the first one's wait or read.
  bool firstStillRunning = false;
  DuringBusyScript second(
      [&] {
        return busyWhile == BusyWhile::Load ? server->requests() > before
                                            : form->WebBrowser1->ReadyState() == 4;
      },
      300,
      [&] {
        firstStillRunning = form->Label4->text().isEmpty() && boxes.count() == 0;
        server->setVersion("1.02");
        // The first request is answered now, but its navigation has already
        // been replaced by the second's when the answer arrives.
        server->release();
        runCheck();
      });

  runCheck();
  server->release();

  ASSERT_TRUE(second.acted());
  ASSERT_TRUE(firstStillRunning) << "the first check ended before the second click";
  EXPECT_EQ(boxes.count(), 0) << boxes.seen().front().text.toStdString();
  EXPECT_EQ(form->Label4->text().toStdString(), "1.02");
  EXPECT_EQ(form->Label5->text(), kNothingNew);
  EXPECT_TRUE(form->Button2->isHidden()) << form->Button2->text().toStdString();
  EXPECT_TRUE(form->Label6->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Clicks, SupersededCheckTest,
                         ::testing::Values(BusyWhile::Read, BusyWhile::Load),
                         [](const ::testing::TestParamInfo<BusyWhile>& info) {
                           return info.param == BusyWhile::Read ? "DuringTheRead" : "DuringTheWait";
                         });

}  // namespace
