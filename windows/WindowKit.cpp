#include "WindowKit.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <limits>

#include "TLabel.h"

QIcon programIcon() {
  QIcon icon;
  // Each size drawn, so a screen at 200 % finds its 32 for a 16 and so on.
  for (const int size : {16, 32, 48, 64, 96, 128, 256}) {
    icon.addFile(QStringLiteral(":/images/icon%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

void setUpFixedWindow(QWidget* w, const QString& caption, QSize content, Qt::WindowFlags buttons) {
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
  w->setAutoFillBackground(true);
}

void centreOnDesktop(QWidget* w) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desktop = screen->availableGeometry();
  w->move(desktop.x() + (desktop.width() - w->width()) / 2,
          desktop.y() + (desktop.height() - w->height()) / 2);
}

void bringToFront(QWidget* window) {
  if (!window) return;
  window->show();
  window->raise();
  window->activateWindow();
}

TLabel* makeLabel(QWidget* parent, const QString& text, int left, int top, bool bold,
                  const QColor& color, int pixels) {
  auto* label = new TLabel(text, parent, layoutFont(pixels, bold));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  label->place(left, top);
  return label;
}

QPushButton* makeButton(QWidget* parent, const QString& caption, const QRect& geometry,
                        const QString& toolTip, bool bold) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(geometry);
  button->setToolTip(toolTip);
  button->setFont(layoutFont(kSmallPixels, bold));
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLineEdit* makeEdit(QWidget* parent, const QRect& geometry, const QString& toolTip) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(geometry);
  edit->setToolTip(toolTip);
  edit->setFont(layoutFont(kSmallPixels));
  QPalette p = edit->palette();
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  edit->setPalette(p);
  edit->setMaxLength(std::numeric_limits<int>::max());  // text of any length
  return edit;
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
  delete box;
}
