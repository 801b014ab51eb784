// What every window and message box of the program has in common: the
// program's icon in its title bar, labels that show their text as it stands,
// and one place on the desktop. The test process sets no application icon, so a window or box
// shows the icon only when the program gives it one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "MessageBoxWatcher.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "UploadWindow.h"
#include "WindowKit.h"
#include "upload.h"

namespace {

const QString kBase = QStringLiteral("http://portal.test");

// An icon as the title bar shows it, at 16 x 16.
QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// The icon file the program ships, taken the same way.
QImage programIconFile() { return iconImage(QIcon(QStringLiteral(":/images/icon16.png"))); }

struct WindowCase {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
  // Where the window's top-left corner stands; none for a window centred on
  // the desktop.
  std::optional<QPoint> fixedAt;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class EveryWindowTest : public ::testing::TestWithParam<WindowCase> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(QApplication::windowIcon().isNull()); }
};

TEST_P(EveryWindowTest, CarriesTheProgramIcon) {
  const std::unique_ptr<QWidget> window = GetParam().make();
  window->show();

  ASSERT_FALSE(programIconFile().isNull());
  EXPECT_TRUE(iconImage(window->windowIcon()) == programIconFile());
}

TEST_P(EveryWindowTest, LabelsShowTheirTextAsPlainText) {
  const std::unique_ptr<QWidget> window = GetParam().make();
  const QList<QLabel*> labels = window->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  for (const QLabel* label : labels) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
}

TEST_P(EveryWindowTest, StandsWhereTheProgramPlacesIt) {
  const std::unique_ptr<QWidget> window = GetParam().make();
  window->show();

  if (GetParam().fixedAt) {
    EXPECT_EQ(window->pos(), *GetParam().fixedAt);
    return;
  }
  // Centred on the desktop: the window's middle at most half a pixel off the
  // middle of the screen less its panels, whatever the rounding.
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect placed(window->pos(), window->size());
  EXPECT_LE(std::abs(2 * placed.left() + placed.width() - (2 * desktop.left() + desktop.width())),
            1)
      << placed.left() << " on a desktop from " << desktop.left() << " to " << desktop.right();
  EXPECT_LE(std::abs(2 * placed.top() + placed.height() - (2 * desktop.top() + desktop.height())),
            1)
      << placed.top() << " on a desktop from " << desktop.top() << " to " << desktop.bottom();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, EveryWindowTest,
    ::testing::Values(
        WindowCase{"Main", [] { return std::unique_ptr<QWidget>(new TForm1(kBase)); },
                   std::nullopt},
        WindowCase{"Info", [] { return std::unique_ptr<QWidget>(new TForm2()); }, std::nullopt},
        WindowCase{"Help", [] { return std::unique_ptr<QWidget>(new TForm3()); }, std::nullopt},
        WindowCase{"Update", [] { return std::unique_ptr<QWidget>(new TForm4(kBase)); },
                   QPoint(341, 268)}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// Each way the program makes a message box: shows one box and returns what
// the watcher saw of it.
struct BoxCase {
  const char* name;
  std::function<MessageBoxWatcher::Seen()> show;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(QApplication::windowIcon().isNull()); }
};

MessageBoxWatcher::Seen onlyBox(const MessageBoxWatcher& boxes) {
  EXPECT_EQ(boxes.count(), 1);
  return boxes.count() > 0 ? boxes.seen().front() : MessageBoxWatcher::Seen{};
}

TEST_P(MessageBoxTest, CarriesTheProgramIcon) {
  const MessageBoxWatcher::Seen box = GetParam().show();

  EXPECT_TRUE(box.windowIcon == programIconFile()) << box.text.toStdString();
}

TEST_P(MessageBoxTest, ShowsItsTextAsPlainText) {
  const MessageBoxWatcher::Seen box = GetParam().show();

  EXPECT_EQ(box.textFormat, Qt::PlainText) << box.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxTest,
    ::testing::Values(
        // The modal error box of the windows (version check, login, size limit).
        BoxCase{"ErrorBox",
                [] {
                  MessageBoxWatcher boxes;
                  TForm4 window(kBase);
                  window.show();
                  showErrorBox(&window, QStringLiteral("Fehler bei der Versionsüberprüfung!"));
                  return onlyBox(boxes);
                }},
        // The box of an error no handler caught; its text may come from anywhere.
        BoxCase{"UncaughtError",
                [] {
                  MessageBoxWatcher boxes;
                  ShowUncaughtError(QStringLiteral("<b>Zugriff</b> verweigert"));
                  return onlyBox(boxes);
                }},
        // The upload worker's non-modal result box.
        BoxCase{"UploadResult",
                [] {
                  UploadWindow window(kBase.toStdString(), QStringLiteral("S1"));
                  EXPECT_TRUE(window.uploadAndWait());
                  return onlyBox(window.boxes);
                }}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

}  // namespace
