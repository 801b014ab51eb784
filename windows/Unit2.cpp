/*
 * Builds the Info window: a fixed-size window with a clickable logo, the maker's name, a link
 * label that highlights on hover, and an OK button. The constructor lays out the window, creates
 * the controls, wires the handlers and then sets up accessibility, which needs the controls to
 * exist already. The logo and the link label both open the maker's site, and the logo is loaded
 * only when the window is first shown.
 */
#include "Unit2.h"

#include "WindowAccessibility.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>

#include "OpenUrl.h"
#include "PictureBox.h"
#include "PictureLoading.h"
#include "PortalLinks.h"
#include "TLabel.h"
#include "WindowKit.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
  createWindow();
  createControls();
  // Must run after createControls, since it connects signals of Image1 and Button1 and filters the
  // events of Label2.
  connectHandlers();
  applyAccessibleNames(*this);
}

void TForm2::createWindow() {
  setUpFixedWindow(this, QStringLiteral("Info"), QSize(225, 272),
                   Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint);
  setWindowColor(this, QApplication::palette().color(QPalette::Window));
  centreOnDesktop(this);
}

void TForm2::createControls() {
  Image1 = new PictureBox(this);
  Image1->setGeometry(0, 0, 225, 201);
  Image1->setCentered(true);
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->setToolTip(QStringLiteral("Vozodevu"));

  Label1 = makeLabel(this, QStringLiteral("Erstellt von Vozodevu"), 24, 208, true);
  Label2 = makeLabel(this, links::makerHostName(), 56, 224, true);
  Label2->setCursor(Qt::PointingHandCursor);

  Button1 = makeButton(this, QStringLiteral("OK"), QRect(80, 249, 75, 23));
}

void TForm2::connectHandlers() {
  connect(Image1, &PictureBox::clicked, this, &TForm2::Image1Click);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  // Label2's hover and click are handled through eventFilter rather than through signals.
  Label2->installEventFilter(this);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label2) {
    switch (event->type()) {
      case QEvent::Enter:
        Label2MouseEnter();
        break;
      case QEvent::Leave:
        Label2MouseLeave();
        break;
      // A click counts only if the left button is released while still over the label, so dragging
      // off the label cancels it.
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            Label2->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
          Label2Click();
        }
        break;
      default:
        break;
    }
  }
  // Events are never swallowed, so the label still receives them after the handlers run.
  return QWidget::eventFilter(watched, event);
}

void TForm2::Image1Click() { OpenUrl(links::maker()); }

void TForm2::Label2Click() { OpenUrl(links::maker()); }

void TForm2::Label2MouseEnter() { Label2->setBackground(Qt::red); }

void TForm2::Label2MouseLeave() { Label2->setBackground(palette().color(QPalette::Window)); }

void TForm2::Button1Click() { close(); }

void TForm2::showEvent(QShowEvent* event) {
  loadLogo();
  QWidget::showEvent(event);
}

// The logo is decoded when the window is first shown, not at start-up, which
// it would otherwise slow down for a window most runs never open.
void TForm2::loadLogo() {
  if (logoLoaded_) return;
  logoLoaded_ = true;
  try {
    Image1->setPictureFile(QStringLiteral(":/images/maker-logo.jpg"));
  } catch (const PictureError&) {
    // Without its logo the window still names the maker and links to the site.
  }
}
