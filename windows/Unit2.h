// The Info window: the maker's logo and links to the maker's web site.
#pragma once

#include <QWidget>

class PictureBox;
class QPushButton;
class TLabel;

// The controls and handlers are public so the accessibility setup can reach Image1, Label2 and
// their click handlers.
class TForm2 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  PictureBox* Image1;
  TLabel* Label1;
  TLabel* Label2;
  QPushButton* Button1;

  void Image1Click();
  void Label2Click();
  void Label2MouseEnter();
  void Label2MouseLeave();
  void Button1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void createWindow();
  void createControls();
  void connectHandlers();
  void loadLogo();

  // Set on the first show, so the logo is decoded only once, even if that decode fails.
  bool logoLoaded_ = false;
};

extern TForm2* Form2;
