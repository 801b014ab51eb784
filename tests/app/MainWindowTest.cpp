/*
 * Exercises the main window, built against a fixed base address with no portal behind it: its
 * start state, where its controls stand and how they overlap, its colours, how its link labels
 * react to the mouse, how it copes with a bad header picture, whether its pictures match their
 * files pixel for pixel, the "Einloggen" command, its menu, and the text of the uncaught-error
 * box. The fixture builds a fresh TForm1 for each TEST_F but does not show it; tests that need
 * real visibility or rendering show it themselves. The parameterised suites take their cases from
 * tables, and each case has a PrintTo so failures name it. Several tests write program globals
 * (SessionId, ProgramVersion, Form2 to Form4, the open-URL handler), and the tests that replace a
 * global object or handler put it back before they end.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <functional>
#include <ostream>

#include "BorderedPanel.h"
#include "DocumentView.h"
#include "GifAnimator.h"
#include "OpenUrl.h"
#include "OpenUrlRecorder.h"
#include "PictureBox.h"
#include "PictureLoading.h"
#include "PlainPanel.h"
#include "TLabel.h"
#include "TestFiles.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Version.h"
#include "upload.h"

namespace {

// The host part, "portal.test", is what the header's tool tip shows, and every address the link
// tests expect is built on this string.
const QString kBase = QStringLiteral("http://portal.test");

class MainWindowTest : public ::testing::Test {
 protected:
  // The form is not shown here, so start-state checks use isVisibleTo(form), which answers for a
  // hidden window too, where isVisible would always be false.
  void SetUp() override { form = std::make_unique<TForm1>(kBase); }
  std::unique_ptr<TForm1> form;
};

TEST_F(MainWindowTest, StartsInTheLoginView) {
  EXPECT_EQ(form->windowTitle(), "Zivazedo-Manager");
  EXPECT_EQ(form->centralWidget()->size(), QSize(604, 418));
  // The constructor sets this global; the bad-header test clears it beforehand to see whether
  // construction reached its end.
  EXPECT_EQ(ProgramVersion, kProgramVersion);
  EXPECT_TRUE(form->statusText().isEmpty());
  EXPECT_FALSE(form->JvItemsPanel1->isVisibleTo(form.get()));
  EXPECT_FALSE(form->JvItemsPanel2->isVisibleTo(form.get()));
  EXPECT_FALSE(form->Label10->isVisibleTo(form.get()));
  EXPECT_FALSE(form->Label15->isVisibleTo(form.get()));
  for (QWidget* w : {static_cast<QWidget*>(form->Label5), static_cast<QWidget*>(form->Label6),
                     static_cast<QWidget*>(form->Edit3), static_cast<QWidget*>(form->Label7),
                     static_cast<QWidget*>(form->MaskEdit1), static_cast<QWidget*>(form->Button4),
                     static_cast<QWidget*>(form->JvGIFAnimator2)}) {
    EXPECT_TRUE(w->isVisibleTo(form.get())) << w->metaObject()->className();
  }
  EXPECT_TRUE(form->Edit3->text().isEmpty());
  EXPECT_TRUE(form->MaskEdit1->text().isEmpty());
  EXPECT_EQ(form->MaskEdit1->echoMode(), QLineEdit::Password);
  // The login indicator starts stopped on frame 0, and it has more than one frame, so a running
  // animation could be seen. The upload indicator (JvGIFAnimator1) starts hidden but already
  // animating.
  EXPECT_FALSE(form->JvGIFAnimator2->animate());
  EXPECT_EQ(form->JvGIFAnimator2->currentFrame(), 0);
  EXPECT_GT(form->JvGIFAnimator2->frameCount(), 1);
  EXPECT_FALSE(form->JvGIFAnimator1->isVisibleTo(form.get()));
  EXPECT_TRUE(form->JvGIFAnimator1->animate());
  EXPECT_TRUE(form->Image3->hasPicture());
  EXPECT_EQ(form->Image3->toolTip(), "portal.test");
}

// One row of the layout table: a name for the failure message, the widget, and the geometry it
// must have in its parent's coordinates.
struct Placement {
  const char* name;
  QWidget* widget;
  QRect geometry;
};

// geometry() is relative to each widget's own parent, so rows such as JvThumbImage1 at (2, 2) give
// positions inside a container, not inside the client area.
TEST_F(MainWindowTest, ControlsStandWhereTheLayoutPutsThem) {
  const Placement table[] = {
      {"Image3", form->Image3, {0, 0, 601, 88}},
      {"JvItemsPanel3", form->JvItemsPanel3, {176, 0, 433, 65}},
      {"JvItemsPanel4", form->JvItemsPanel4, {4, 64, 595, 25}},
      {"JvItemsPanel5", form->JvItemsPanel5, {0, 64, 4, 25}},
      {"JvItemsPanel6", form->JvItemsPanel6, {598, 56, 6, 33}},
      {"Edit3", form->Edit3, {208, 120, 153, 21}},
      {"MaskEdit1", form->MaskEdit1, {208, 160, 153, 21}},
      {"Button4", form->Button4, {208, 200, 81, 25}},
      {"JvGIFAnimator2", form->JvGIFAnimator2, {8, 320, 48, 48}},
      {"WebBrowser1", form->WebBrowser1, {48, 280, 1, 1}},
      {"JvItemsPanel1", form->JvItemsPanel1, {0, 88, 601, 305}},
      {"WebBrowser2", form->WebBrowser2, {4, 0, 596, 305}},
      {"JvItemsPanel2", form->JvItemsPanel2, {0, 88, 601, 305}},
      {"StatusBar1", form->StatusBar1, {0, 394, 604, 24}},
      {"Edit2", form->Edit2, {64, 40, 153, 21}},
      {"Button2", form->Button2, {232, 40, 81, 21}},
      {"Edit1", form->Edit1, {64, 80, 153, 21}},
      {"Button3", form->Button3, {232, 80, 81, 21}},
      {"Button5", form->Button5, {64, 120, 185, 25}},
      {"JvGIFAnimator1", form->JvGIFAnimator1, {8, 232, 49, 49}},
      {"Panel2", form->Panel2, {296, 120, 97, 97}},
      {"JvThumbImage2", form->JvThumbImage2, {4, 4, 81, 81}},
      {"Panel1", form->Panel1, {400, 32, 177, 183}},
      {"JvThumbImage1", form->JvThumbImage1, {2, 2, 169, 175}},
  };
  // Every row is checked even after a mismatch, so one run lists all misplaced controls.
  for (const Placement& row : table) {
    EXPECT_EQ(row.widget->geometry(), row.geometry) << row.name;
  }
  // Labels: top-left corners; the size labels keep their right edge.
  EXPECT_EQ(form->Label5->pos(), QPoint(32, 96));
  EXPECT_EQ(form->Label20->pos(), QPoint(400, 48));
  EXPECT_EQ(form->Label15->pos(), QPoint(160, 4));
  // The two size labels are anchored at their right edge. geometry().right() is left + width - 1,
  // so adding 1 gives the edge the text ends at: 213 for Label3 and 216 for Label4, whatever the
  // length of the text.
  form->Label3->setText(QStringLiteral("1,43 MByte"));
  EXPECT_EQ(form->Label3->geometry().right() + 1, 213);
  form->Label4->setText(QStringLiteral("keine Datei gewählt"));
  EXPECT_EQ(form->Label4->geometry().right() + 1, 216);
  EXPECT_EQ(form->Label4->y(), 103);
}

// childAt returns the topmost child at a point, so each hit shows which widget is stacked above
// the others there. Image3 spans 0 to 87 vertically and JvItemsPanel4 starts at y 64, so at row 64
// both cover the point and the panel must win.
TEST_F(MainWindowTest, PanelsLieOverTheHeaderInTheirOrder) {
  QWidget* client = form->centralWidget();
  EXPECT_EQ(client->childAt(500, 20), form->JvItemsPanel3);  // hides the header's right part
  EXPECT_EQ(client->childAt(100, 70), form->JvItemsPanel4);  // tab bar over the header
  EXPECT_EQ(client->childAt(300, 64), form->JvItemsPanel4);  // and over the panel's lowest row
  EXPECT_EQ(client->childAt(600, 70), form->JvItemsPanel6);  // edge filler over both bars
  EXPECT_EQ(client->childAt(100, 20), form->Image3);
  // JvItemsPanel2 spans y 88 to 392 and the login indicator sits at (8, 320), so once the panel is
  // shown it covers the indicator.
  form->JvItemsPanel2->show();
  EXPECT_EQ(client->childAt(20, 330), form->JvItemsPanel2);  // covers the login indicator
  form->Panel1->show();
  form->Label9->show();
  // "Vorschau Foto" lies under the large preview's panel.
  EXPECT_NE(form->JvItemsPanel2->childAt(form->Label9->geometry().center()), form->Label9);
}

// sendEvent delivers Enter and Leave synchronously, so the colour can be read right after each
// event: (128, 0, 0) while the mouse is over the tab, back to (255, 0, 0) once it leaves.
TEST_F(MainWindowTest, TabLabelsTurnMaroonUnderTheMouse) {
  for (TLabel* tab : {form->Label10, form->Label15}) {
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(tab, &enter);
    EXPECT_EQ(tab->palette().color(QPalette::Window), QColor(128, 0, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tab, &leave);
    EXPECT_EQ(tab->palette().color(QPalette::Window), QColor(255, 0, 0));
  }
}

TEST_F(MainWindowTest, StatusBarShowsThePlatformWindowColourAsABand) {
  const QColor platform = QApplication::palette().color(QPalette::Window);
  // If the platform's window colour were white, the bar's pixels could not be told from the white
  // area above it, and the test would prove nothing.
  ASSERT_NE(platform, QColor(Qt::white)) << "the band could not be told from the window's white";
  form->setStatusText(QStringLiteral("Konto-Informationen"));
  form->show();

  // StatusBar1 spans y 394 to 417 of the client area, so y 406 lies in the bar and y 380 lies
  // above it. x 590 lies near the right end of the bar, away from the text.
  const QImage shot = form->centralWidget()->grab().toImage();

  // The bar's right end, far from the text at its left; the white window above it.
  EXPECT_EQ(shot.pixelColor(590, 406), platform);
  EXPECT_EQ(shot.pixelColor(590, 380), QColor(Qt::white));
  // The menu bar, outside the client area, shows the same colour.
  EXPECT_EQ(form->MainMenu1->grab().toImage().pixelColor(form->MainMenu1->width() - 10, 5),
            platform);
}

// The tabs and the sign-up link act on a left click: a press on the label
// and a release over it. A press dragged off the label, or a release that
// follows a press elsewhere, does nothing.
struct LinkLabelCase {
  const char* name;
  // A function of the form rather than a pointer, because the cases are built before any form
  // exists.
  std::function<TLabel*(TForm1&)> label;
  QString statusAfterClick;      // empty: the status text stays as it is
  QStringList openedAfterClick;  // addresses handed to the desktop
};

void PrintTo(const LinkLabelCase& c, std::ostream* os) { *os << c.name; }

class LinkLabelTest : public MainWindowTest, public ::testing::WithParamInterface<LinkLabelCase> {
 protected:
  // The logged-in state is set up by showing the panels by hand; no portal is running here, so no
  // real login takes place.
  void SetUp() override {
    MainWindowTest::SetUp();
    form->show();
    // The state after a login, with the upload view (and its sign-up link) shown.
    form->JvItemsPanel2->show();
    form->Label10->show();
    form->Label15->show();
  }
};

TEST_P(LinkLabelTest, ActsOnlyOnAReleaseOverTheLabelAfterAPressOnIt) {
  const LinkLabelCase& c = GetParam();
  TLabel* label = c.label(*form);
  ASSERT_TRUE(label->isVisible());
  OpenUrlRecorder opened;
  // The away point lies 40 pixels beyond the label's bottom-right corner, so it is outside the
  // label whatever the label's size.
  const QPoint inside = label->rect().center();
  const QPoint away(label->width() + 40, label->height() + 40);

  // Pressed on the label, dragged away, released there.
  QTest::mousePress(label, Qt::LeftButton, {}, inside);
  QTest::mouseMove(label, away);
  QTest::mouseRelease(label, Qt::LeftButton, {}, away);
  // Pressed elsewhere, released over the label.
  QTest::mousePress(form->JvItemsPanel4, Qt::LeftButton, {}, QPoint(500, 12));
  QTest::mouseRelease(label, Qt::LeftButton, {}, inside);

  EXPECT_TRUE(form->statusText().isEmpty()) << form->statusText().toStdString();
  EXPECT_TRUE(opened.urls.isEmpty()) << opened.urls.join(' ').toStdString();

  QTest::mousePress(label, Qt::LeftButton, {}, inside);
  // A release one pixel to the right of the press is still inside the label, so this pair counts
  // as a click.
  QTest::mouseRelease(label, Qt::LeftButton, {}, inside + QPoint(1, 0));

  EXPECT_EQ(form->statusText(), c.statusAfterClick);
  EXPECT_EQ(opened.urls, c.openedAfterClick);
}

// The tabs change the status text and open nothing. The sign-up link leaves the status empty and
// hands exactly one address, the base plus "/bewerber/anmeldung", to the desktop.
INSTANTIATE_TEST_SUITE_P(
    Labels, LinkLabelTest,
    ::testing::Values(LinkLabelCase{"UploadTab",
                                    [](TForm1& f) { return f.Label10; },
                                    QStringLiteral("Dokumenten-Upload"),
                                    {}},
                      LinkLabelCase{"AccountTab",
                                    [](TForm1& f) { return f.Label15; },
                                    QStringLiteral("Konto-Informationen"),
                                    {}},
                      LinkLabelCase{"SignUpLink",
                                    [](TForm1& f) { return f.Label14; },
                                    QString(),
                                    {QStringLiteral("http://portal.test/bewerber/anmeldung")}}),
    [](const ::testing::TestParamInfo<LinkLabelCase>& info) { return info.param.name; });

// A header picture that cannot be read or decoded leaves the header empty;
// the window is built and shown as usual.
struct BadHeaderCase {
  const char* name;
  // false: the path names a file in the temporary directory that is never written.
  bool exists;
  std::function<QByteArray()> bytes;
};

void PrintTo(const BadHeaderCase& c, std::ostream* os) { *os << c.name; }

class BadHeaderPictureTest : public ::testing::TestWithParam<BadHeaderCase> {};

// The first 300 bytes of the shipped header, a JPEG cut short. If the resource cannot be opened,
// the result is an empty array.
QByteArray truncatedHeader() {
  QFile header(QStringLiteral(":/images/header.jpg"));
  return header.open(QIODevice::ReadOnly) ? header.read(300) : QByteArray();
}

TEST_P(BadHeaderPictureTest, WindowShowsWithoutThePicture) {
  const BadHeaderCase& c = GetParam();
  TestFiles dir;
  ASSERT_TRUE(dir.isValid());
  // The path is passed as the constructor's second argument, in place of the shipped header.
  const QString path =
      c.exists ? dir.write("header.jpg", c.bytes()) : dir.path(QStringLiteral("header.jpg"));
  // Cleared first, so the version check below can only pass if the constructor set the value
  // again.
  ProgramVersion.clear();

  std::unique_ptr<TForm1> form;
  // A bad file must not make construction throw; the unique_ptr is declared outside the assertion
  // so the form outlives it.
  ASSERT_NO_THROW(form = std::make_unique<TForm1>(kBase, path));
  form->show();

  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->Image3->hasPicture());
  EXPECT_EQ(ProgramVersion, "1.02");  // the constructor ran to its end
  EXPECT_TRUE(form->Button4->isVisible());
  // The empty header still leads to the portal.
  OpenUrlRecorder opened;
  // A click inside the empty header's area still opens the base address.
  QTest::mouseClick(form->Image3, Qt::LeftButton, {}, QPoint(50, 40));
  EXPECT_EQ(opened.urls, QStringList{kBase});
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BadHeaderPictureTest,
    ::testing::Values(BadHeaderCase{"Missing", false, [] { return QByteArray(); }},
                      BadHeaderCase{"Empty", true, [] { return QByteArray(); }},
                      BadHeaderCase{"NotAPicture", true,
                                    [] { return QByteArray("kein Bild, nur Text\n"); }},
                      BadHeaderCase{"TruncatedJpeg", true, truncatedHeader}),
    [](const ::testing::TestParamInfo<BadHeaderCase>& info) { return info.param.name; });

// At 100 % each picture is drawn from its own file pixel for pixel, as it
// always was: the seen part of the header, the busy animation's first frame
// and the sign-up banner, against the file decoded on its own.
struct PictureAt100Case {
  const char* name;
  std::function<QImage()> shoot;
  std::function<QImage()> file;
};

void PrintTo(const PictureAt100Case& c, std::ostream* os) { *os << c.name; }

class PictureAt100PercentTest : public ::testing::TestWithParam<PictureAt100Case> {};

TEST_P(PictureAt100PercentTest, IsItsFilePixelForPixel) {
  // Both images are converted to one format, so pixel() compares colours rather than formats (a
  // palette GIF against a decoded frame, for example).
  const QImage shot = GetParam().shoot().convertToFormat(QImage::Format_RGB32);
  const QImage file = GetParam().file().convertToFormat(QImage::Format_RGB32);
  // At any other ratio the grab would hold more device pixels than the file, and the sizes would
  // differ.
  ASSERT_EQ(shot.devicePixelRatio(), 1.0);
  ASSERT_EQ(shot.size(), file.size());
  // Counts every differing pixel instead of stopping at the first, so the message reports how much
  // of the picture is off.
  int differing = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) differing += shot.pixel(x, y) != file.pixel(x, y);
  EXPECT_EQ(differing, 0) << "of " << shot.width() * shot.height() << " pixels";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureAt100PercentTest,
    ::testing::Values(
        PictureAt100Case{"header",
                         [] {
                           TForm1 form(kBase);
                           form.show();
                           // JvItemsPanel3 covers the client from x 176 and JvItemsPanel4 from y
                           // 64, so this 176 x 64 corner is the part of the header left uncovered.
                           // It is compared with the same crop of the decoded file.
                           return form.centralWidget()->grab(QRect(0, 0, 176, 64)).toImage();
                         },
                         [] { return loadPicture(":/images/header.jpg").copy(0, 0, 176, 64); }},
        PictureAt100Case{"busy_animation",
                         [] {
                           TForm1 form(kBase);
                           form.show();
                           return form.JvGIFAnimator2->grab().toImage();
                         },
                         [] { return QImage(":/images/busy.gif"); }},
        PictureAt100Case{"signup_banner",
                         [] {
                           TForm3 form;
                           form.show();
                           // pictureRect() is the part of Image1 the banner is drawn in, so the
                           // grab leaves out any margin around the picture.
                           return form.Image1->grab(form.Image1->pictureRect()).toImage();
                         },
                         [] { return loadPicture(":/images/signup-banner.jpg"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The logged-in state is built by hand. After "Einloggen" the login view returns: credentials, the
// size label, both previews and the status are cleared, while the document paths and SessionId are
// kept.
TEST_F(MainWindowTest, EinloggenRestoresTheLoginViewAndKeepsThePaths) {
  // The state a successful login and a document choice leave behind.
  SessionId = QStringLiteral("S1");
  form->JvItemsPanel2->show();
  for (QWidget* w : std::initializer_list<QWidget*>{
           form->Label10, form->Label15, form->Label16, form->Label17, form->Panel1, form->Label11,
           form->Edit1, form->Edit2, form->Button5, form->Label3, form->Label4}) {
    w->show();
  }
  for (QWidget* w : std::initializer_list<QWidget*>{form->Button4, form->Label6, form->Label7,
                                                    form->Edit3, form->Label5, form->MaskEdit1}) {
    w->hide();
  }
  form->Edit1->setText(QStringLiteral("/tmp/a.pdf"));
  form->Edit2->setText(QStringLiteral("/tmp/b.jpg"));
  form->Edit3->setText(QStringLiteral("user"));
  form->MaskEdit1->setText(QStringLiteral("secret"));
  form->Label3->setText(QStringLiteral("1 MByte"));
  QImage picture(10, 10, QImage::Format_RGB32);
  picture.fill(Qt::red);
  form->JvThumbImage1->setPicture(picture);
  form->JvThumbImage2->setPicture(picture);
  form->setStatusText(QStringLiteral("Dokumenten-Upload"));

  form->E1Click();

  EXPECT_FALSE(form->JvItemsPanel1->isVisibleTo(form.get()));
  EXPECT_FALSE(form->JvItemsPanel2->isVisibleTo(form.get()));
  EXPECT_FALSE(form->JvGIFAnimator2->isVisibleTo(form.get()));
  EXPECT_TRUE(form->statusText().isEmpty());
  EXPECT_FALSE(form->JvThumbImage1->hasPicture());
  EXPECT_FALSE(form->JvThumbImage2->hasPicture());
  for (QWidget* w : std::initializer_list<QWidget*>{
           form->Panel1, form->Label11, form->Edit1, form->Edit2, form->Button5, form->Label3,
           form->Label4, form->Label10, form->Label15, form->Label16, form->Label17}) {
    EXPECT_FALSE(w->isVisibleTo(form.get())) << w->metaObject()->className();
  }
  for (QWidget* w : std::initializer_list<QWidget*>{form->Label5, form->Label6, form->Label7,
                                                    form->Edit3, form->MaskEdit1, form->Button4}) {
    EXPECT_TRUE(w->isVisibleTo(form.get())) << w->metaObject()->className();
  }
  EXPECT_TRUE(form->Edit3->text().isEmpty());
  EXPECT_TRUE(form->MaskEdit1->text().isEmpty());
  EXPECT_TRUE(form->Label3->text().isEmpty());
  EXPECT_EQ(form->Edit1->text(), "/tmp/a.pdf");
  EXPECT_EQ(form->Edit2->text(), "/tmp/b.jpg");
  EXPECT_EQ(SessionId, "S1");
}

// The menu bar must hold exactly four entries in this order; "Datei" holds "Einloggen" and then
// "Beenden".
TEST_F(MainWindowTest, MenuCommandsShowOneWindowEach) {
  ASSERT_EQ(form->MainMenu1->actions().size(), 4);
  EXPECT_EQ(form->MainMenu1->actions().at(0)->text(), "Datei");
  EXPECT_EQ(form->Datei1->actions().at(0)->text(), "Einloggen");
  EXPECT_EQ(form->Datei1->actions().at(1)->text(), "Beenden");
  EXPECT_EQ(form->MainMenu1->actions().at(1)->text(), "Hilfe");
  EXPECT_EQ(form->MainMenu1->actions().at(2)->text(), "Update");
  EXPECT_EQ(form->MainMenu1->actions().at(3)->text(), "Info");

  // The menu commands show these global windows, so the test creates them first. Afterwards it
  // deletes them and sets the pointers back to null, so later tests find no dangling window.
  Form2 = new TForm2();
  Form3 = new TForm3();
  Form4 = new TForm4(kBase);
  form->Update1->trigger();
  // Update is triggered twice; the count below shows the second trigger opens no second update
  // window.
  form->Update1->trigger();
  form->Info1->trigger();
  form->Hilfe1->trigger();
  int updateWindows = 0;
  // Counts every visible top-level TForm4, so a second update window made elsewhere would still be
  // found.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<TForm4*>(w) && w->isVisible()) ++updateWindows;
  }
  EXPECT_EQ(updateWindows, 1);
  EXPECT_TRUE(Form2->isVisible());
  EXPECT_TRUE(Form3->isVisible());
  delete Form4;
  delete Form3;
  delete Form2;
  Form2 = nullptr;
  Form3 = nullptr;
  Form4 = nullptr;
}

TEST_F(MainWindowTest, HeaderAndSignUpLinksOpenPortalAddresses) {
  QStringList opened;
  // SetOpenUrlHandler returns the handler it replaces; it is put back before the checks, so later
  // tests get the old handler back.
  auto previous = SetOpenUrlHandler([&](const QString& url) { opened << url; });
  form->show();
  QTest::mouseClick(form->Image3, Qt::LeftButton, {}, QPoint(50, 40));
  // Calls the handler directly, bypassing the press-and-release rule that the link label test
  // checks.
  form->Label14Click();
  SetOpenUrlHandler(previous);
  EXPECT_EQ(opened, QStringList({"http://portal.test", "http://portal.test/bewerber/anmeldung"}));
}

// The cases pin the boundary around '.': a stop is added after '/' and '?', both above '.' in
// character order, and left off after '.' itself and '!'. An empty text stays empty and gets no
// stop.
TEST(UncaughtError, AddsAFullStopUnlessTheTextEndsInOne) {
  EXPECT_EQ(UncaughtErrorText("Zugriff verweigert"), "Zugriff verweigert.");
  EXPECT_EQ(UncaughtErrorText("Fertig."), "Fertig.");
  EXPECT_EQ(UncaughtErrorText("Wirklich?"), "Wirklich?.");  // '?' lies above '.'
  EXPECT_EQ(UncaughtErrorText("Fehler!"), "Fehler!");       // '!' lies below '.'
  EXPECT_EQ(UncaughtErrorText("Pfad /"), "Pfad /.");
  EXPECT_EQ(UncaughtErrorText(""), "");
}

}  // namespace
