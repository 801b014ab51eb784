// The main window: login view, account view and upload view, the menu, and
// the handlers of the login, the tabs, the document choice and the upload.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "UploadJob.h"

class BorderedPanel;
class DocumentView;
class GifAnimator;
class PictureBox;
class PlainPanel;
class QAction;
class QFileDialog;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStatusBar;
class TLabel;
class UiBridge;
namespace zivazedo {
class TIdHTTP;
}

// The portal session id of the last successful login; empty before.
extern QString SessionId;

// Size of the file at path in bytes, or -1 when there is no directory entry.
std::int64_t QueryFileSize(const QString& path);
// "<size in MiB rounded to hundredths> MByte" with the user's decimal separator.
QString SizeText(std::int64_t bytes);

// The default handler for errors no handler caught: a message box with the
// error's text, captioned with the application title, over the window in use
// (else the main window).
void ShowUncaughtError(const QString& text);
// The text that box shows: a full stop is added unless the text ends in a
// character whose code is at most that of ".".
QString UncaughtErrorText(const QString& text);

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(const QString& portalBase = defaultPortalBase(), QWidget* parent = nullptr);
  // As above, with the header picture read from the file headerPicture.
  TForm1(const QString& portalBase, const QString& headerPicture, QWidget* parent = nullptr);
  ~TForm1() override;
  static QString defaultPortalBase();

  // Direct children of the window.
  PictureBox* Image3;           // header picture; a click opens the portal's home page
  PlainPanel* JvItemsPanel3;    // white patch on the header's right, under the version
  TLabel* Label21;              // "Version"
  TLabel* Label20;              // the program's version number
  PlainPanel* JvItemsPanel4;    // red tab bar
  TLabel* Label10;              // tab "Dokumenten-Upload"
  TLabel* Label15;              // tab "Konto-Informationen"
  PlainPanel* JvItemsPanel5;    // white strip left of the tab bar
  PlainPanel* JvItemsPanel6;    // white strip closing the tab bar on the right
  TLabel* Label5;               // login view's heading
  TLabel* Label6;               // "Benutzername:"
  QLineEdit* Edit3;             // user name
  TLabel* Label7;               // "Passwort:"
  QLineEdit* MaskEdit1;         // password
  QPushButton* Button4;         // "Login"
  TLabel* Label8;               // empty, below the login button
  GifAnimator* JvGIFAnimator2;  // busy animation of the login
  DocumentView* WebBrowser1;    // unseen view that loads the login page
  PlainPanel* JvItemsPanel1;    // account view
  DocumentView* WebBrowser2;    // the account page
  PlainPanel* JvItemsPanel2;    // upload view
  QStatusBar* StatusBar1;       // status line
  // Right part of the status bar: bytes sent of the document being uploaded.
  QProgressBar* UploadProgress;
  QPushButton* UploadStop;  // "Abbrechen" right of the progress bar, while an upload runs

  // Children of the upload view.
  TLabel* Label11;              // upload view's heading
  TLabel* Label1;               // "Foto"
  QLineEdit* Edit2;             // photo's path
  QPushButton* Button2;         // "Durchsuchen..." for the photo
  TLabel* Label3;               // photo's size
  TLabel* Label2;               // "PDF"
  QLineEdit* Edit1;             // PDF's path
  QPushButton* Button3;         // "Durchsuchen..." for the PDF
  TLabel* Label4;               // PDF's size
  QPushButton* Button5;         // starts the upload
  TLabel* Label16;              // photo's size limit
  TLabel* Label17;              // PDF's size limit
  GifAnimator* JvGIFAnimator1;  // busy animation of the upload
  TLabel* Label12;              // sign-up invitation, first line
  TLabel* Label14;              // sign-up link
  TLabel* Label13;              // sign-up invitation, last line
  BorderedPanel* Panel2;        // frame of the small preview
  PictureBox* JvThumbImage2;    // small preview of the photo
  TLabel* Label19;              // "Vorschau Liste"
  BorderedPanel* Panel1;        // frame of the large preview
  PictureBox* JvThumbImage1;    // large preview of the photo
  TLabel* Label9;               // "Vorschau Foto"
  TLabel* Label18;              // "Vorschau Detail"

  QFileDialog* OpenDialog1;  // photo choice, made at the first use
  QFileDialog* OpenDialog2;  // PDF choice, made at the first use

  QMenuBar* MainMenu1;  // menu bar
  QMenu* Datei1;        // "Datei"
  QAction* E1;          // "Einloggen": back to the login view
  QAction* Beenden1;    // "Beenden"
  QAction* Hilfe1;      // "Hilfe": the Help window
  QAction* Update1;     // "Update": the Update window
  QAction* Info1;       // "Info": the Info window

  std::shared_ptr<zivazedo::TIdHTTP> httpMain;  // the uploads' HTTP client, with its cookies

  // Handlers.
  void FormCreate();
  void E1Click();
  void Beenden1Click();
  void Hilfe1Click();
  void Update1Click();
  void Info1Click();
  void Image3Click();
  void Label14Click();
  void Label10Click();
  void Label15Click();
  void Button4Click();
  void Button2Click();
  void Button3Click();
  void Button5Click();
  // "Abbrechen" or Escape while an upload runs: stops it.
  void UploadStopClick();

  // Once the window has painted and the pending events are handled, starts
  // the web engine of the login (module, profile and WebBrowser1's page), so
  // the first click on "Login" finds it ready; the first paint never waits
  // for it. Called by the program's entry after show().
  void PrepareLoginAfterFirstPaint();

  QString statusText() const;
  void setStatusText(const QString& text);
  const QString& portalBase() const { return portalBase_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createWindow();
  void createHeader(const QString& picture);
  void createLoginView();
  void createAccountView();
  void createUploadView();
  void createStatusBar();
  void createDialogs();
  void createMenu();
  void applyStacking();
  void connectHandlers();

  // The window's views as groups of controls, shown and hidden together.
  enum class View { Login, Upload, SizeTexts, Tabs, SignUpInvitation };
  QList<QWidget*> controlsOf(View view) const;
  void showViews(std::initializer_list<View> shown, std::initializer_list<View> hidden);

  void loginFailed();
  // Ctrl+Tab and its kin: the other of the two tabs, as if clicked, with the
  // focus moved into the view it shows.
  void switchTabByKey();

  // A chosen file lands in its field, with its size text (and the photo's previews).
  void takePhoto(const QString& path, std::int64_t size);
  void takePdf(const QString& path, std::int64_t size);
  // A dropped file, checked by its size as a choice in the dialog is.
  void takeDroppedFile(UploadDocument document, const QString& path);
  void showPreviews(const QString& path);
  // Runs a file dialog; returns the file name it holds afterwards (the last
  // confirmed choice, or the previous one after a cancel).
  QString runOpenDialog(QFileDialog* dialog, QString& fileName, QString& nameFilter);

  // Whether "Abbrechen" and Escape can stop the running upload.
  void setStoppable(bool stoppable);
  // Button5 ready for the next upload.
  void readyForNextUpload();
  void uploadStarted();
  void showUploadProgress(UploadDocument document, std::int64_t sent, std::int64_t total);
  // Shows the outcome's box and, once it is closed, makes the window ready
  // for the next upload and calls done.
  void showUploadOutcome(UploadOutcome outcome, std::function<void()> done);

  QString portalBase_;
  bool uploadRunning_ = false;
  // The running upload's stop, from the click until its outcome; null otherwise.
  zivazedo::StopToken uploadStop_;
  QShortcut* stopShortcut_ = nullptr;  // Escape anywhere in the window
  std::shared_ptr<UiBridge> bridge_;
  QString openDialog1FileName_;
  QString openDialog1Filter_;
  QString openDialog2FileName_;
  QString openDialog2Filter_;
  // The tab or link label the left button was last pressed on, until released.
  QObject* pressedLink_ = nullptr;
};
