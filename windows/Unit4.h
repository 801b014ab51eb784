// The Update window: compares the program's version with the one the portal
// publishes on its version page and offers the newest program for download.
#pragma once

#include <QString>
#include <QWidget>

class DocumentView;
class PlainPanel;
class QPushButton;
class TLabel;

// The program's own version; the main window sets it before TForm4 is created.
extern QString ProgramVersion;

class TForm4 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm4(const QString& portalBase = defaultPortalBase(), QWidget* parent = nullptr);
  static QString defaultPortalBase();

  DocumentView* WebBrowser1;
  PlainPanel* JvItemsPanel1;
  TLabel* Label1;
  TLabel* Label3;
  TLabel* Label2;
  TLabel* Label4;
  TLabel* Label5;
  TLabel* Label6;
  QPushButton* Button2;
  QPushButton* Button1;

  void FormCreate();
  // Loads the version page, waits for it, reads its "version" field and
  // either offers the download or says there is nothing new.
  void Button1Click();
  // Hands the download address to the desktop.
  void Button2Click();

 private:
  void createWindow();
  void createControls();
  void connectHandlers();

  QString portalBase_;
};

extern TForm4* Form4;
