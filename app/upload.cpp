#include "upload.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "Accessibility.h"
#include "BorderedPanel.h"
#include "CookieStore.h"
#include "DocumentFiles.h"
#include "DocumentView.h"
#include "GifAnimator.h"
#include "HttpClient.h"
#include "LayoutFont.h"
#include "MultiPartFormData.h"
#include "OpenUrl.h"
#include "PictureBox.h"
#include "PictureLoading.h"
#include "PlainPanel.h"
#include "PortalAddresses.h"
#include "PortalLinks.h"
#include "TLabel.h"
#include "UiBridge.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "UploadJob.h"
#include "Version.h"
#include "WindowKit.h"

QString SessionId;

namespace {

const QColor kRed(255, 0, 0);
const QColor kMaroon(128, 0, 0);
const char kBusyAnimation[] = ":/images/busy.gif";
const char kHeaderPicture[] = ":/images/header.jpg";
// Button5's caption whenever no upload is running.
const char kUploadButtonCaption[] = "Dokumente übertragen";

std::string toLocal8(const QString& text) { return QFile::encodeName(text).toStdString(); }
std::string toUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QStringList photoNameFilters() {
  return {QStringLiteral("jpg (*.jpg)"), QStringLiteral("gif (*.gif)"),
          QStringLiteral("ipeg (*.jpeg)"), QStringLiteral("bmp (*.bmp)")};
}

QStringList pdfNameFilters() { return {QStringLiteral("pdf (*.pdf)")}; }

// Enter in the file name field ends the dialog while the completer's list is
// still open. The list is a popup window of its own that stays mapped with the
// pointer grabbed after the dialog is gone, so the next click on the main
// window would only close it. Close whatever popup is left once the dialog ends.
void closeLeftOverPopups() {
  for (int i = 0; i < 8; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return;
    popup->close();
  }
}

}  // namespace

std::int64_t QueryFileSize(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

QString SizeText(std::int64_t bytes) {
  // Round to hundredths by dividing by 0.01 held as a double (a little above
  // one hundredth), rounding with extended precision and multiplying back:
  // exact halves come out rounded down, as the portal's users know them.
  const double q = static_cast<double>(bytes) / 1048576.0;
  const long double hundredth = static_cast<long double>(0.01);
  const long double whole = std::nearbyint(static_cast<long double>(q) / hundredth);
  double rounded = static_cast<double>(whole * hundredth);
  rounded += 0.0;  // turns -0 into 0
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", rounded);
  QString text = QString::fromLatin1(buffer);
  text.replace(QLatin1Char('.'), QLocale().decimalPoint());
  return text + QStringLiteral(" MByte");
}

QString UncaughtErrorText(const QString& text) {
  if (!text.isEmpty() && text.back().unicode() > u'.') return text + QLatin1Char('.');
  return text;
}

namespace {

// The window an error box without a window of its own stands over: the one in
// use, else the main window. A box without one is placed anywhere by a
// Wayland compositor, possibly behind the window.
QWidget* uncaughtErrorParent() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<TForm1*>(w) && w->isVisible()) return w;
  }
  return nullptr;
}

}  // namespace

void ShowUncaughtError(const QString& text) {
  // Watched: a window that goes while the box is open takes the box with it.
  QPointer<QMessageBox> box =
      makeMessageBox(uncaughtErrorParent(), QMessageBox::Critical,
                     QStringLiteral("Zivazedo-Filemanager"), UncaughtErrorText(text));
  box->exec();
  delete box;
}

QString TForm1::defaultPortalBase() { return links::defaultPortalBase(); }

TForm1::TForm1(const QString& portalBase, QWidget* parent)
    : TForm1(portalBase, QString::fromLatin1(kHeaderPicture), parent) {}

TForm1::TForm1(const QString& portalBase, const QString& headerPicture, QWidget* parent)
    : QMainWindow(parent),
      httpMain(std::make_shared<zivazedo::TIdHTTP>()),
      portalBase_(portalBase),
      bridge_(UiBridge::create(this)) {
  httpMain->SetCookieHook(std::make_shared<zivazedo::TIdCookieManager>());
  createWindow();
  createHeader(headerPicture);
  createLoginView();
  createAccountView();
  createUploadView();
  createStatusBar();
  createDialogs();
  createMenu();
  applyStacking();
  connectHandlers();
  FormCreate();
  applyAccessibleNames(*this);
}

TForm1::~TForm1() {
  // A running worker must no longer reach this window, and one that waits for
  // the portal is woken up to end.
  bridge_->close();
  httpMain->Abort();
}

void TForm1::createWindow() {
  setWindowTitle(QStringLiteral("Zivazedo-Manager"));
  setWindowIcon(programIcon());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  auto* client = new QWidget(this);
  client->setFixedSize(604, 418);
  setWindowColor(client, Qt::white);
  client->setFont(layoutFont(kSmallPixels));
  setCentralWidget(client);
}

void TForm1::createHeader(const QString& picture) {
  QWidget* client = centralWidget();
  Image3 = new PictureBox(client);
  Image3->setGeometry(0, 0, 601, 88);
  try {
    Image3->setPictureFile(picture);
  } catch (const PictureError&) {
    // Without its picture the header stays empty; its link still works.
  }
  Image3->setCursor(Qt::PointingHandCursor);
  Image3->setToolTip(links::portalHostName(portalBase_));

  JvItemsPanel3 = new PlainPanel(Qt::white, client);
  JvItemsPanel3->setGeometry(176, 0, 433, 65);
  Label21 = makeLabel(JvItemsPanel3, QStringLiteral("Version"), 360, 48);
  Label21->setBackground(Qt::white);
  Label20 = makeLabel(JvItemsPanel3, QString::fromLatin1(kProgramVersion), 400, 48);
  Label20->setBackground(Qt::white);

  JvItemsPanel4 = new PlainPanel(kRed, client);
  JvItemsPanel4->setGeometry(4, 64, 595, 25);
  const QFont tabFont = layoutFont(kLargePixels, true, true);
  Label10 = new TLabel(QStringLiteral("Dokumenten-Upload"), JvItemsPanel4, tabFont);
  Label15 = new TLabel(QStringLiteral("Konto-Informationen"), JvItemsPanel4, tabFont);
  for (TLabel* tab : {Label10, Label15}) {
    tab->setBackground(kRed);
    tab->setCursor(Qt::PointingHandCursor);
    tab->installEventFilter(this);
  }
  Label10->place(8, 4);
  Label15->place(160, 4);

  JvItemsPanel5 = new PlainPanel(Qt::white, client);
  JvItemsPanel5->setGeometry(0, 64, 4, 25);
  JvItemsPanel6 = new PlainPanel(Qt::white, client);
  JvItemsPanel6->setGeometry(598, 56, 6, 33);
}

void TForm1::createLoginView() {
  QWidget* client = centralWidget();
  Label5 = makeLabel(client, QStringLiteral("Melden Sie sich mit Ihren Zugangsdaten an:"), 32, 96,
                     true, Qt::black, kLargePixels);
  Label6 = makeLabel(client, QStringLiteral("Benutzername:"), 112, 128, true);
  Edit3 = makeEdit(client, QRect(208, 120, 153, 21), QStringLiteral("Benutzername "));
  Label7 = makeLabel(client, QStringLiteral("Passwort:"), 144, 168, true);
  MaskEdit1 = makeEdit(client, QRect(208, 160, 153, 21), QStringLiteral("Kennwort"));
  MaskEdit1->setEchoMode(QLineEdit::Password);
  MaskEdit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  Button4 = makeButton(client, QStringLiteral("Login"), QRect(208, 200, 81, 25),
                       QStringLiteral("Einloggen"), true);
  Button4->setCursor(Qt::PointingHandCursor);
  Label8 = makeLabel(client, QString(), 131, 216);
  JvGIFAnimator2 = new GifAnimator(client);
  JvGIFAnimator2->setGeometry(8, 320, 48, 48);
  JvGIFAnimator2->load(QString::fromLatin1(kBusyAnimation));
  WebBrowser1 = new DocumentView(client);
  WebBrowser1->setGeometry(48, 280, 1, 1);
  WebBrowser1->FetchOnly();
  setTabOrder(Edit3, MaskEdit1);
  setTabOrder(MaskEdit1, Button4);
}

void TForm1::createAccountView() {
  JvItemsPanel1 = new PlainPanel(Qt::white, centralWidget());
  JvItemsPanel1->setGeometry(0, 88, 601, 305);
  WebBrowser2 = new DocumentView(JvItemsPanel1);
  WebBrowser2->setGeometry(4, 0, 596, 305);
}

void TForm1::createUploadView() {
  JvItemsPanel2 = new PlainPanel(Qt::white, centralWidget());
  JvItemsPanel2->setGeometry(0, 88, 601, 305);
  QWidget* view = JvItemsPanel2;
  Label11 = makeLabel(view, QStringLiteral("Wählen Sie die Dokumente aus:"), 24, 16, true,
                      Qt::black, kLargePixels);
  Label1 = makeLabel(view, QStringLiteral("Foto"), 32, 48, true);
  Edit2 = makeEdit(view, QRect(64, 40, 153, 21), QStringLiteral("Pfad zum Bild"));
  Edit2->setReadOnly(true);
  Button2 = makeButton(view, QStringLiteral("Durchsuchen..."), QRect(232, 40, 81, 21),
                       QStringLiteral("Datei wählen"));
  Label3 = makeLabel(view, QString(), 0, 62);
  Label3->placeRightAligned(213, 62);
  Label2 = makeLabel(view, QStringLiteral("PDF"), 32, 88, true);
  Edit1 = makeEdit(view, QRect(64, 80, 153, 21), QStringLiteral("Pfad zum PDF"));
  Edit1->setReadOnly(true);
  Button3 = makeButton(view, QStringLiteral("Durchsuchen..."), QRect(232, 80, 81, 21),
                       QStringLiteral("Datei wählen"));
  Label4 = makeLabel(view, QString(), 0, 103);
  Label4->placeRightAligned(216, 103);
  Button5 = makeButton(view, QString::fromUtf8(kUploadButtonCaption), QRect(64, 120, 185, 25),
                       QStringLiteral("Hochladen"));
  Label16 = makeLabel(view, QStringLiteral("Bild-Datei max. 2 MB"), 64, 160);
  Label17 = makeLabel(view, QStringLiteral("PDF-Dokument max. 5 MB"), 64, 176);
  JvGIFAnimator1 = new GifAnimator(view);
  JvGIFAnimator1->setGeometry(8, 232, 49, 49);
  JvGIFAnimator1->setStretch(true);
  JvGIFAnimator1->load(QString::fromLatin1(kBusyAnimation));
  JvGIFAnimator1->setAnimate(true);
  JvGIFAnimator1->hide();
  Label12 = makeLabel(view, QStringLiteral("Sie haben noch keine Konto in Zivazedo?"), 176, 232);
  Label14 = makeLabel(view, QStringLiteral("Melden Sie sich hier an"), 208, 252, true);
  Label14->setCursor(Qt::PointingHandCursor);
  Label14->setToolTip(QStringLiteral("Zivazedo Konto erstellen"));
  Label14->installEventFilter(this);
  Label13 = makeLabel(view, QStringLiteral("und nutzen Sie den kostenlosen Service."), 184, 268);
  Panel2 = new BorderedPanel(view);
  Panel2->setGeometry(296, 120, 97, 97);
  JvThumbImage2 = new PictureBox(Panel2);
  JvThumbImage2->setGeometry(4, 4, 81, 81);
  Label19 = makeLabel(view, QStringLiteral("Vorschau Liste"), 296, 216);
  Panel1 = new BorderedPanel(view);
  Panel1->setGeometry(400, 32, 177, 183);
  JvThumbImage1 = new PictureBox(Panel1);
  JvThumbImage1->setGeometry(2, 2, 169, 175);
  Label9 = makeLabel(view, QStringLiteral("Vorschau Foto"), 408, 196);
  Label18 = makeLabel(view, QStringLiteral("Vorschau Detail"), 400, 216);
  // Files dropped on the fields and the preview boxes are taken as chosen,
  // in the upload view only and not while an upload runs.
  auto* drop = new DocumentDrop(
      this,
      [this] { return JvItemsPanel2->isVisible() && Button5->isVisible() && !uploadRunning_; },
      [this](UploadDocument document, const QString& path) { takeDroppedFile(document, path); });
  drop->watch(Edit2, UploadDocument::Photo);
  drop->watch(Panel1, UploadDocument::Photo);
  drop->watch(Panel2, UploadDocument::Photo);
  drop->watch(Edit1, UploadDocument::Pdf);
  setTabOrder(Edit2, Edit1);
  setTabOrder(Edit1, Button3);
  setTabOrder(Button3, Button2);
  setTabOrder(Button2, Button5);
}

void TForm1::createStatusBar() {
  StatusBar1 = new QStatusBar(centralWidget());
  StatusBar1->setGeometry(0, 394, 604, 24);
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setFont(layoutFont(kSmallPixels));
  StatusBar1->setAutoFillBackground(true);
  // The platform's window colours, as the menu bar has them. Each is set
  // explicitly: a palette that sets nothing of its own would take the white
  // of the window the bar lies on.
  const QPalette platform = QApplication::palette();
  QPalette p = StatusBar1->palette();
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText}) {
      p.setBrush(group, role, platform.brush(group, role));
    }
  }
  StatusBar1->setPalette(p);
  UploadProgress = new QProgressBar(StatusBar1);
  UploadProgress->setFixedWidth(160);
  UploadProgress->setTextVisible(true);
  UploadProgress->hide();
  StatusBar1->addPermanentWidget(UploadProgress);
  UploadStop = new QPushButton(QStringLiteral("Abbrechen"), StatusBar1);
  UploadStop->setFont(layoutFont(kSmallPixels));
  UploadStop->setFixedHeight(20);
  UploadStop->hide();
  StatusBar1->addPermanentWidget(UploadStop);
  // Next after the upload button, which is disabled while this one is shown.
  setTabOrder(Button5, UploadStop);
}

void TForm1::createDialogs() {
  // The dialogs are built at the first choice: building both costs more than
  // the rest of the window together, and start-up need not wait for that.
  OpenDialog1 = nullptr;
  OpenDialog2 = nullptr;
  openDialog1Filter_ = photoNameFilters().constFirst();
  openDialog2Filter_ = pdfNameFilters().constFirst();
}

void TForm1::createMenu() {
  MainMenu1 = menuBar();
  MainMenu1->setFont(layoutFont(kSmallPixels));
  Datei1 = MainMenu1->addMenu(QStringLiteral("Datei"));
  E1 = Datei1->addAction(QStringLiteral("Einloggen"));
  Beenden1 = Datei1->addAction(QStringLiteral("Beenden"));
  Hilfe1 = MainMenu1->addAction(QStringLiteral("Hilfe"));
  Update1 = MainMenu1->addAction(QStringLiteral("Update"));
  Info1 = MainMenu1->addAction(QStringLiteral("Info"));
  setFixedSize(604, 418 + MainMenu1->sizeHint().height());
  centreOnDesktop(this);
}

void TForm1::applyStacking() {
  // Labels and pictures lie beneath every windowed control of their parent;
  // among those, a later one lies above an earlier one.
  for (QWidget* w : std::initializer_list<QWidget*>{
           Edit3, MaskEdit1, Button4, StatusBar1, WebBrowser1, JvItemsPanel1, JvItemsPanel2,
           JvItemsPanel3, JvItemsPanel4, JvItemsPanel5, JvItemsPanel6}) {
    w->raise();
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{Edit2, Button2, Edit1, Button3, Button5, Panel2, Panel1}) {
    w->raise();
  }
}

void TForm1::connectHandlers() {
  connect(Image3, &PictureBox::clicked, this, &TForm1::Image3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(UploadStop, &QPushButton::clicked, this, &TForm1::UploadStopClick);
  // Escape stops a running upload wherever the focus is in the window; it is
  // enabled only then, so at other times the key goes where it would.
  stopShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  stopShortcut_->setEnabled(false);
  connect(stopShortcut_, &QShortcut::activated, this, &TForm1::UploadStopClick);
  connect(E1, &QAction::triggered, this, &TForm1::E1Click);
  connect(Beenden1, &QAction::triggered, this, &TForm1::Beenden1Click);
  connect(Hilfe1, &QAction::triggered, this, &TForm1::Hilfe1Click);
  connect(Update1, &QAction::triggered, this, &TForm1::Update1Click);
  connect(Info1, &QAction::triggered, this, &TForm1::Info1Click);
  // The tabs switch by keyboard as in any tab bar; with two tabs the next
  // and the previous one are the same.
  const QKeySequence tabKeys[] = {
      QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_Backtab),
      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
      QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_PageUp)};
  for (const QKeySequence& keys : tabKeys) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, &TForm1::switchTabByKey);
  }
}

void TForm1::switchTabByKey() {
  if (Label10->isHidden()) return;  // not signed in: no tabs to switch
  if (JvItemsPanel2->isHidden()) {
    Label10Click();
    Edit2->setFocus(Qt::TabFocusReason);
  } else {
    Label15Click();
    WebBrowser2->setFocus(Qt::TabFocusReason);
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const bool isTab = watched == Label10 || watched == Label15;
  const bool isLink = isTab || watched == Label14;
  // A double click is a second press, as on a button.
  const bool press =
      event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  const bool leftButton = (press || event->type() == QEvent::MouseButtonRelease) &&
                          static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  if (isTab && event->type() == QEvent::Enter) {
    static_cast<TLabel*>(watched)->setBackground(kMaroon);
  } else if (isTab && event->type() == QEvent::Leave) {
    static_cast<TLabel*>(watched)->setBackground(kRed);
  } else if (isLink && leftButton && press) {
    pressedLink_ = watched;
  } else if (isLink && leftButton) {
    // A click, as on a button: pressed on this label and released over it.
    // A press dragged off the label and released elsewhere does nothing.
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    const bool click =
        pressedLink_ == watched && static_cast<QWidget*>(watched)->rect().contains(at);
    pressedLink_ = nullptr;
    if (click && watched == Label10) Label10Click();
    if (click && watched == Label15) Label15Click();
    if (click && watched == Label14) Label14Click();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the program, whatever other windows or
  // message boxes are open.
  event->accept();
  QCoreApplication::quit();
}

QString TForm1::statusText() const { return StatusBar1->currentMessage(); }

void TForm1::setStatusText(const QString& text) {
  if (text.isEmpty()) {
    StatusBar1->clearMessage();
  } else {
    StatusBar1->showMessage(text);
  }
}

QList<QWidget*> TForm1::controlsOf(View view) const {
  switch (view) {
    case View::Login:
      return {Label5, Label6, Label7, Edit3, MaskEdit1, Button4};
    case View::Upload:
      return {Label11, Label1, Label9, Label2, Edit1, Edit2, Button5, Button3, Button2};
    case View::SizeTexts:
      return {Label3, Label4};
    case View::Tabs:
      return {Label10, Label15, Label16, Label17};
    case View::SignUpInvitation:
      return {Label12, Label13, Label14};
  }
  return {};
}

void TForm1::showViews(std::initializer_list<View> shown, std::initializer_list<View> hidden) {
  for (View view : hidden) {
    for (QWidget* w : controlsOf(view)) w->hide();
  }
  for (View view : shown) {
    for (QWidget* w : controlsOf(view)) w->show();
  }
}

void TForm1::FormCreate() {
  ProgramVersion = Label20->text();
  Panel1->hide();
  setStatusText(QString());
  JvItemsPanel1->hide();
  JvItemsPanel2->hide();
  showViews({}, {View::Upload, View::SizeTexts, View::Tabs});
}

void TForm1::E1Click() {
  JvItemsPanel1->hide();
  JvItemsPanel2->hide();
  JvGIFAnimator2->hide();
  setStatusText(QString());
  JvThumbImage1->clearPicture();
  JvThumbImage2->clearPicture();
  Panel1->hide();
  Label3->setText(QString());
  Label4->setText(QString());
  // The sign-up invitation stays as the last login left it.
  showViews({View::Login}, {View::Upload, View::SizeTexts, View::Tabs});
  Edit3->clear();
  MaskEdit1->clear();
}

void TForm1::Beenden1Click() { close(); }

void TForm1::Hilfe1Click() { bringToFront(Form3); }

void TForm1::Update1Click() { bringToFront(Form4); }

void TForm1::Info1Click() { bringToFront(Form2); }

void TForm1::Image3Click() { OpenUrl(links::home(portalBase_)); }

void TForm1::Label14Click() { OpenUrl(links::signUp(portalBase_)); }

// ---- Login and account view ----

namespace {

// Calls `call` once, from a zero timer after the first paint of `window`, so
// the paint is on screen and the events queued with it are handled first.
class AfterFirstPaint : public QObject {
 public:
  AfterFirstPaint(QWidget* window, std::function<void()> call)
      : QObject(window), call_(std::move(call)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] {
        const auto call = std::move(call_);
        deleteLater();
        call();
      });
    }
    return false;
  }

 private:
  std::function<void()> call_;
};

}  // namespace

void TForm1::PrepareLoginAfterFirstPaint() {
  new AfterFirstPaint(this, [this] { WebBrowser1->Prepare(); });
}

void TForm1::Button4Click() {
  JvGIFAnimator2->setAnimate(true);
  WebBrowser1->Navigate(links::login(portalBase_, Edit3->text(), MaskEdit1->text()));
  QPointer<TForm1> self(this);
  // Given up when the program ends during the wait, or when a later click
  // took over the view: touch nothing then.
  if (!WebBrowser1->WaitUntilComplete() || !self) return;
  try {
    SessionId = WebBrowser1->ReadField(QStringLiteral("sid"));
    setStatusText(QStringLiteral("Login OK"));
    JvItemsPanel1->show();
    JvItemsPanel2->hide();
    setStatusText(QStringLiteral("Konto-Informationen"));
    WebBrowser2->Navigate(links::account(portalBase_, SessionId));
    Panel1->show();
    JvThumbImage1->clearPicture();
    showViews({View::Upload, View::SizeTexts, View::Tabs}, {View::SignUpInvitation, View::Login});
    Edit1->clear();
    Edit2->clear();
  } catch (const DocumentSuperseded&) {
    // A later click on "Login" took over: its outcome is the one shown.
  } catch (const std::exception&) {
    if (self) loginFailed();
  }
}

void TForm1::loginFailed() {
  JvGIFAnimator2->setAnimate(false);
  setStatusText(QStringLiteral("Fehler beim Einloggen!"));
  QPointer<TForm1> self(this);
  showErrorBox(this, QStringLiteral("Fehler beim Einloggen!"));
  if (!self) return;
  Edit3->clear();
  MaskEdit1->clear();
  // The size texts keep what an earlier login's choice showed.
  showViews({View::Login}, {View::Upload});
}

void TForm1::Label15Click() {
  JvItemsPanel1->show();
  JvItemsPanel2->hide();
  setStatusText(QStringLiteral("Konto-Informationen"));
  WebBrowser2->Navigate(links::account(portalBase_, SessionId));
  WebBrowser2->Stop();
  WebBrowser2->Refresh();
}

void TForm1::Label10Click() {
  setStatusText(QStringLiteral("Dokumenten-Upload"));
  JvItemsPanel1->hide();
  JvItemsPanel2->show();
}

// ---- Document selection ----

QString TForm1::runOpenDialog(QFileDialog* dialog, QString& fileName, QString& nameFilter) {
  dialog->selectNameFilter(nameFilter);
  if (!fileName.isEmpty()) dialog->selectFile(fileName);
  QPointer<QFileDialog> guard(dialog);
  const int result = dialog->exec();
  closeLeftOverPopups();
  if (result == QDialog::Accepted && guard) {
    const QStringList chosen = dialog->selectedFiles();
    if (!chosen.isEmpty()) fileName = chosen.constFirst();
    // The dialog reports the display name only; keep the whole filter, which
    // is what selectNameFilter() finds again.
    for (const QString& filter : dialog->nameFilters()) {
      if (filter.section(QLatin1Char(' '), 0, 0) == dialog->selectedNameFilter()) {
        nameFilter = filter;
      }
    }
  }
  return fileName;
}

void TForm1::showPreviews(const QString& path) {
  // One decode, at the size the larger box needs, serves both boxes (each
  // scales it down). A file that cannot be read ends the step silently and
  // both boxes keep their pictures.
  try {
    const QImage picture =
        loadPicture(path, JvThumbImage1->size().expandedTo(JvThumbImage2->size()),
                    JvThumbImage1->devicePixelRatioF());
    JvThumbImage1->setPicture(picture);
    JvThumbImage2->setPicture(picture);
  } catch (const PictureError&) {
  }
}

void TForm1::Button2Click() {
  QPointer<TForm1> self(this);
  if (!OpenDialog1) OpenDialog1 = new DocumentDialog(this, photoNameFilters());
  QString fileName = runOpenDialog(OpenDialog1, openDialog1FileName_, openDialog1Filter_);
  if (!self) return;
  std::int64_t size = QueryFileSize(fileName);
  if (QFileInfo(fileName).fileName().isEmpty()) {
    Label3->setText(QStringLiteral("keine Datei gewählt"));
    return;
  }
  while (size > kPhotoLimit) {
    Edit2->clear();
    showErrorBox(this, QStringLiteral("Die Datei ist zu groß! MAX 2 MB"));
    if (!self) return;
    fileName = runOpenDialog(OpenDialog1, openDialog1FileName_, openDialog1Filter_);
    if (!self) return;
    size = QueryFileSize(fileName);
  }
  // The dialog takes no such name; the previous one, taken again after a
  // cancel, may have changed since.
  if (CheckChosenFile(fileName) == ChosenFile::Refused) return;
  takePhoto(fileName, size);
}

void TForm1::takePhoto(const QString& path, std::int64_t size) {
  Edit2->setText(path);
  showPreviews(path);
  Label3->setText(SizeText(size));
}

void TForm1::takePdf(const QString& path, std::int64_t size) {
  Edit1->setText(path);
  Label4->setText(SizeText(size));
}

void TForm1::Button3Click() {
  QPointer<TForm1> self(this);
  if (!OpenDialog2) OpenDialog2 = new DocumentDialog(this, pdfNameFilters());
  QString fileName = runOpenDialog(OpenDialog2, openDialog2FileName_, openDialog2Filter_);
  if (!self) return;
  std::int64_t size = QueryFileSize(fileName);
  if (fileName.isEmpty()) {
    Label4->setText(QStringLiteral("keine Datei gewählt"));
    return;
  }
  while (size > kPdfLimit) {
    showErrorBox(this, QStringLiteral("Die Datei ist zu groß! MAX 5 MB"));
    if (!self) return;
    fileName = runOpenDialog(OpenDialog2, openDialog2FileName_, openDialog2Filter_);
    if (!self) return;
    size = QueryFileSize(fileName);
  }
  if (CheckChosenFile(fileName) == ChosenFile::Refused) return;
  takePdf(fileName, size);
}

// ---- Files dropped from a file manager ----

void TForm1::takeDroppedFile(UploadDocument document, const QString& path) {
  const bool photo = document == UploadDocument::Photo;
  const std::int64_t size = QueryFileSize(path);
  if (size > (photo ? kPhotoLimit : kPdfLimit)) {
    // The field keeps what it had.
    showErrorBox(this, photo ? QStringLiteral("Die Datei ist zu groß! MAX 2 MB")
                             : QStringLiteral("Die Datei ist zu groß! MAX 5 MB"));
    return;
  }
  if (photo) {
    openDialog1FileName_ = path;
    takePhoto(path, size);
  } else {
    openDialog2FileName_ = path;
    takePdf(path, size);
  }
}

// ---- Upload ----

void TForm1::Button5Click() {
  // Disabled at once, so a second quick click cannot start a second upload.
  Button5->setEnabled(false);
  uploadRunning_ = true;
  UploadJob job;
  job.pdfPath = toLocal8(Edit1->text());
  job.photoPath = toLocal8(Edit2->text());
  job.uploadAddress = zivazedo::UploadAddress(toUtf8(portalBase_), toUtf8(SessionId));
  uploadStop_ = std::make_shared<std::atomic<bool>>(false);
  job.stop = uploadStop_;
  setStoppable(true);

  // The reports come on the upload thread; the bridge carries them over to
  // this window in order, and drops them once the window is gone.
  const std::shared_ptr<UiBridge> bridge = bridge_;
  UploadReports reports;
  reports.started = [bridge, this] { bridge->post([this] { uploadStarted(); }); };
  reports.progress = [bridge, this](UploadDocument document, std::int64_t sent,
                                    std::int64_t total) {
    bridge->post([this, document, sent, total] { showUploadProgress(document, sent, total); });
  };
  reports.finished = [bridge, this](UploadOutcome outcome) {
    bridge->postAndWait([this, outcome](std::function<void()> done) {
      showUploadOutcome(outcome, std::move(done));
    });
  };
  StartUpload(std::move(job), httpMain, std::move(reports));
}

void TForm1::UploadStopClick() {
  if (!uploadStop_) return;
  // The worker ends the post at once and reports the stop as its outcome.
  uploadStop_->store(true);
  UploadStop->setEnabled(false);
}

void TForm1::setStoppable(bool stoppable) {
  if (!stoppable) uploadStop_.reset();
  UploadStop->setEnabled(stoppable);
  UploadStop->setVisible(stoppable);
  stopShortcut_->setEnabled(stoppable);
}

void TForm1::readyForNextUpload() {
  Button5->setText(QString::fromUtf8(kUploadButtonCaption));
  Button5->setEnabled(true);
  uploadRunning_ = false;
}

void TForm1::uploadStarted() {
  setStatusText(QStringLiteral("einen Moment bitte, Ihre Dokumente werden hochgealden...."));
  JvGIFAnimator1->show();
  JvGIFAnimator1->setAnimate(true);
  Button5->setText(QStringLiteral("Bitte warten"));
  Button5->setEnabled(false);
}

void TForm1::showUploadProgress(UploadDocument document, std::int64_t sent, std::int64_t total) {
  // Shown in bytes scaled to the bar's int range, whatever the body's size.
  const int range = 1000;
  UploadProgress->setRange(0, range);
  UploadProgress->setValue(total > 0 ? static_cast<int>(sent * range / total) : range);
  UploadProgress->setFormat(
      (document == UploadDocument::Pdf ? QStringLiteral("PDF") : QStringLiteral("Foto")) +
      QStringLiteral(" %p %"));
  UploadProgress->show();
}

namespace {

// How the window shows each outcome of an upload.
struct OutcomeView {
  bool failure;  // the busy animation stays in sight, stopped, and the status clears first
  bool stopped;  // no box: the text goes to the status bar
  QMessageBox::Icon icon;
  const char* caption;
  const char* text;
};

OutcomeView ViewOf(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Succeeded:
      return {false, false, QMessageBox::Information, "Information",
              "Das Hochladen war erfolgreich"};
    case UploadOutcome::NothingChosen:
      return {false, false, QMessageBox::Information, "Information",
              "keine Datei ausgewählt, bitte mindestens eine Datei wählen"};
    case UploadOutcome::Stopped:
      return {false, true, QMessageBox::NoIcon, "", "Das Hochladen wurde abgebrochen."};
    case UploadOutcome::StoppedAfterPdf:
      return {false, true, QMessageBox::NoIcon, "",
              "Das Hochladen wurde abgebrochen, das PDF ist bereits angekommen."};
    case UploadOutcome::FileUnreadable:
    case UploadOutcome::Failed:
      break;
  }
  return {true, false, QMessageBox::Critical, "ACHTUNG", "Das Hochladen ist fehlgeschlagen!"};
}

}  // namespace

void TForm1::showUploadOutcome(UploadOutcome outcome, std::function<void()> done) {
  const OutcomeView view = ViewOf(outcome);
  // From here on a stop changes nothing: the upload has ended.
  setStoppable(false);
  UploadProgress->hide();
  if (view.stopped) {
    // The user asked for it: no box, only the status says how far it got.
    JvGIFAnimator1->hide();
    readyForNextUpload();
    setStatusText(QString::fromUtf8(view.text));
    done();
    return;
  }
  if (view.failure) {
    setStatusText(QString());
    JvGIFAnimator1->show();
  } else {
    JvGIFAnimator1->hide();
  }
  QMessageBox* box = makeMessageBox(this, view.icon, QString::fromUtf8(view.caption),
                                    QString::fromUtf8(view.text));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  connect(box, &QMessageBox::finished, this, [this, view, done] {
    if (view.failure) JvGIFAnimator1->setAnimate(false);
    readyForNextUpload();
    setStatusText(QString());
    done();
  });
  // Shown like a modal box: in front, with the keyboard, so Enter closes it.
  bringToFront(box);
}
