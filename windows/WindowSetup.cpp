/*
 * Builds the shared pieces of the small fixed-size windows: the program's multi-size icon, window
 * flags and size, background palette, centring, labels, buttons and message boxes.
 * setUpFixedWindow and makeMessageBox both put programIcon() in the title bar, and windows and
 * labels share the layout font at kSmallPixels. Only showErrorBox shows anything; the rest only
 * set widgets up.
 */
#include "WindowSetup.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "LayoutFont.h"
#include "TLabel.h"

QIcon programIcon() {
  QIcon icon;
  // One image per size, from 16 to 128 pixels, lets Qt pick the one nearest to each size it draws.
  for (const int size : {16, 32, 48, 128}) {
    icon.addFile(QStringLiteral(":/images/icon%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

void setUpFixedWindow(QWidget* w, const QString& caption, QSize content, Qt::WindowFlags buttons) {
  // CustomizeWindowHint drops the platform's default title bar buttons, so only close and those in
  // buttons remain.
  w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowCloseButtonHint | buttons);
  w->setWindowTitle(caption);
  w->setWindowIcon(programIcon());
  w->setFixedSize(content);
  w->setFont(layoutFont(kSmallPixels));
}

void setWindowColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, color);
  p.setColor(QPalette::WindowText, Qt::black);
  w->setPalette(p);
  // Without this, the Window colour set above is not painted behind the widget.
  w->setAutoFillBackground(true);
}

void centreOnScreen(QWidget* w) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // A rect of w's size is centred on the screen's centre; a 300x200 window on a 1920x1080 screen
  // lands at 810,440.
  QRect placed(QPoint(0, 0), w->size());
  placed.moveCenter(screen->geometry().center());
  w->move(placed.topLeft());
}

TLabel* addLabel(QWidget* parent, const QString& text, int left, int top, bool bold,
                 const QColor& color) {
  auto* label = new TLabel(text, parent, layoutFont(kSmallPixels, bold));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  label->place(left, top);
  return label;
}

QPushButton* addButton(QWidget* parent, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, parent);
  // Otherwise a focused button turns default, and Enter anywhere in the window would press it.
  button->setAutoDefault(false);
  button->setGeometry(geometry);
  return button;
}

QMessageBox* makeMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                            const QString& text) {
  auto* box = new QMessageBox(icon, caption, text, QMessageBox::Ok, parent);
  box->setWindowIcon(programIcon());
  // The text as it stands: an error's text may come from outside the program.
  box->setTextFormat(Qt::PlainText);
  return box;
}

void showErrorBox(QWidget* parent, const QString& text) {
  // On the heap and watched: should the parent go while the box is open, it
  // takes the box with it, and the box must not be freed a second time.
  QPointer<QMessageBox> box =
      makeMessageBox(parent, QMessageBox::Critical, QStringLiteral("ACHTUNG"), text);
  box->setWindowModality(Qt::ApplicationModal);
  box->exec();
  // If the parent has already taken the box, the QPointer is null and this delete does nothing.
  delete box;
}
