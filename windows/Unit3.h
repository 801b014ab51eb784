// The Help window: what the program is for, and a link to the portal's
// sign-up page.
#pragma once

#include <QWidget>

class PictureBox;
class QPushButton;
class TLabel;

class TForm3 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);

  TLabel* Label1;
  TLabel* Label2;
  QPushButton* Button1;
  TLabel* Label3;
  PictureBox* Image1;

  void Image1Click();
  void Button1Click();

 private:
  void createWindow();
  void createControls();
  void connectHandlers();
};

extern TForm3* Form3;
