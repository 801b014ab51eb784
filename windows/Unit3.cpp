/*
 * Builds the Help window: an explanation line fitted to the window's width, a red note, an OK
 * button and a sign-up banner that opens the sign-up page of the built-in portal base. The
 * constructor creates the window, then the controls, then connects them and sets up accessibility,
 * in that order. Unlike the Info window's logo, the banner picture is loaded at construction.
 */
#include "Unit3.h"

#include "WindowAccessibility.h"

#include <QFontMetrics>
#include <QPushButton>

#include "OpenUrl.h"
#include "PictureBox.h"
#include "PictureLoading.h"
#include "PortalLinks.h"
#include "TLabel.h"
#include "WindowKit.h"

TForm3* Form3 = nullptr;

namespace {

// A line laid out to fill a fixed width may come out wider in the installed
// font and lose its end: narrow the font just enough.
void fitIntoWidth(TLabel* label, int width) {
  QFont font = label->font();
  const int natural = QFontMetrics(font).horizontalAdvance(label->text());
  if (natural > width) {
    // Stretch is a percentage: text 605 px wide in 484 px gives 100*484/605 = 80, so the font is
    // drawn at 80 % width, and integer division rounds down, erring narrower.
    font.setStretch(100 * width / natural);
    label->setFont(font);
  }
  // The width is set even when the text fits, so the label always spans the given width.
  label->resize(width, label->height());
}

}  // namespace

TForm3::TForm3(QWidget* parent) : QWidget(parent) {
  createWindow();
  createControls();
  connectHandlers();
  applyAccessibleNames(*this);
}

void TForm3::createWindow() {
  setUpFixedWindow(this, QStringLiteral("Hilfe"), QSize(484, 169), Qt::WindowSystemMenuHint);
  setWindowColor(this, Qt::white);
  centreOnDesktop(this);
}

void TForm3::createControls() {
  Label1 = makeLabel(this,
                     QStringLiteral("Dieses Programm ermöglicht, auf Zivazedo ein PDF-Dokument und "
                                    "ein Bild  Ihrem Konto hinzuzufügen. "),
                     0, 0);
  fitIntoWidth(Label1, 484);
  Label2 =
      makeLabel(this, QStringLiteral("Dieser Service ist kostenlos."), 176, 16, false, Qt::red);
  Button1 = makeButton(this, QStringLiteral("OK"), QRect(184, 48, 129, 25));
  Label3 =
      makeLabel(this,
                QStringLiteral(
                    "Haben Sie noch kein Konto auf Zivazedo, dann können Sie sich hier anmelden: "),
                72, 104);

  Image1 = new PictureBox(this);
  Image1->setGeometry(168, 120, 185, 49);
  try {
    Image1->setPictureFile(QStringLiteral(":/images/signup-banner.jpg"));
  } catch (const PictureError&) {
    // Without its banner the box stays empty; the text above still explains.
  }
  Image1->setCursor(Qt::PointingHandCursor);
}

void TForm3::connectHandlers() {
  connect(Image1, &PictureBox::clicked, this, &TForm3::Image1Click);
  connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
}

void TForm3::Image1Click() { OpenUrl(links::signUp(links::defaultPortalBase())); }

void TForm3::Button1Click() { close(); }
