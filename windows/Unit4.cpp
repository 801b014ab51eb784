#include "Unit4.h"

#include "WindowAccessibility.h"

#include <QPointer>
#include <QPushButton>

#include "DocumentView.h"
#include "OpenUrl.h"
#include "PlainPanel.h"
#include "PortalLinks.h"
#include "TLabel.h"
#include "WindowKit.h"

QString ProgramVersion;
TForm4* Form4 = nullptr;

QString TForm4::defaultPortalBase() { return links::defaultPortalBase(); }

TForm4::TForm4(const QString& portalBase, QWidget* parent)
    : QWidget(parent), portalBase_(portalBase) {
  createWindow();
  createControls();
  connectHandlers();
  FormCreate();
  applyAccessibleNames(*this);
}

void TForm4::createWindow() {
  setUpFixedWindow(this, QStringLiteral("Update"), QSize(281, 137),
                   Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint);
  setWindowColor(this, Qt::white);
  move(341, 268);
}

void TForm4::createControls() {
  // The view only fetches the page; the panel above it keeps it out of sight.
  WebBrowser1 = new DocumentView(this);
  WebBrowser1->setGeometry(8, 0, 33, 41);
  WebBrowser1->FetchOnly();

  JvItemsPanel1 = new PlainPanel(Qt::white, this);
  JvItemsPanel1->setGeometry(0, 0, 281, 73);
  Label1 = makeLabel(JvItemsPanel1, QStringLiteral("Ihre Version:"), 8, 8);
  Label3 = makeLabel(JvItemsPanel1, QString(), 96, 8);
  Label2 = makeLabel(JvItemsPanel1, QStringLiteral("Version im Netz:"), 8, 32);
  Label4 = makeLabel(JvItemsPanel1, QString(), 96, 32);
  Label5 = makeLabel(JvItemsPanel1, QString(), 8, 56);
  Label6 = makeLabel(JvItemsPanel1,
                     QStringLiteral("Bitte die alte Version mit der neuen Überschreiben!"), 8, 56,
                     false, Qt::red);
  Label6->hide();

  Button2 = makeButton(this, QString(), QRect(24, 80, 233, 25));
  Button1 = makeButton(this, QStringLiteral("Überprüfe auf neue Version"), QRect(64, 112, 161, 25));
  setTabOrder(Button1, Button2);
}

void TForm4::connectHandlers() {
  connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
}

void TForm4::FormCreate() {
  Label3->setText(ProgramVersion);
  Button2->hide();
}

void TForm4::Button1Click() {
  WebBrowser1->Navigate(links::version(portalBase_));
  // False: the program is ending, and this window may be gone with it; or a
  // later click took over the view, and that click shows its own result.
  if (!WebBrowser1->WaitUntilComplete()) return;

  // The read waits for the page's script, during which the window may go.
  QPointer<TForm4> self(this);
  QString remote;
  bool readFailed = false;
  try {
    remote = WebBrowser1->ReadField(QStringLiteral("version"));
  } catch (const DocumentSuperseded&) {
    return;  // a later click took over
  } catch (...) {
    readFailed = true;
  }
  if (!self) return;
  if (readFailed) {
    showErrorBox(this, QStringLiteral("Fehler bei der Versionsüberprüfung!"));
    if (!self) return;
  }

  Label4->setText(remote);
  // Any other text counts as a new version, older or unrelated ones too.
  if (remote != ProgramVersion) {
    Button2->setText(QStringLiteral("Version ") + remote +
                     QStringLiteral(" ist verfügbar hier downloaden"));
    Button2->show();
    Label6->show();
  } else {
    Label5->setText(QStringLiteral("keine neue Version verfügbar"));
  }
}

void TForm4::Button2Click() { OpenUrl(links::download(portalBase_)); }
