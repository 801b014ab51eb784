// What the program's windows are made of: a fixed-size top-level window with
// the program's icon and the layout's font, centred on the desktop; labels,
// buttons and text fields placed at pixel positions; message boxes; and
// bringing a window to the front.
#pragma once

#include <QColor>
#include <QIcon>
#include <QMessageBox>
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

#include "LayoutFont.h"

class QLineEdit;
class QPushButton;
class QWidget;
class TLabel;

// The program's icon. Every window and message box carries it in its title
// bar: a top-level window without an icon of its own would take none.
QIcon programIcon();

// Makes w a top-level window of the given content size that cannot be resized
// or maximised, with only the title bar buttons in `buttons` (besides close),
// and the program's icon.
void setUpFixedWindow(QWidget* w, const QString& caption, QSize content, Qt::WindowFlags buttons);
// Paints the window's background (and keeps its text black).
void setWindowColor(QWidget* w, const QColor& color);
// Centres the top-level window w, at its present size, on the primary
// screen's desktop (the screen less its panels); leaves it where it is
// without a screen.
void centreOnDesktop(QWidget* w);
// Shows a window of the program non-modally, raises it and gives it the
// keyboard.
void bringToFront(QWidget* window);

// A label in the layout font (8 pt unless `pixels` says otherwise, bold if
// asked) at left, top, sized to its text.
TLabel* makeLabel(QWidget* parent, const QString& text, int left, int top, bool bold = false,
                  const QColor& color = Qt::black, int pixels = kSmallPixels);
// A button in the layout font that is never a default button, so Enter
// presses nothing.
QPushButton* makeButton(QWidget* parent, const QString& caption, const QRect& geometry,
                        const QString& toolTip = QString(), bool bold = false);
// A text field in the layout font, black on white, that takes text of any
// length.
QLineEdit* makeEdit(QWidget* parent, const QRect& geometry, const QString& toolTip);

// A message box of the program, not yet shown: a text (shown as plain text),
// a caption, an icon, one OK button, and the program's icon in its title bar.
QMessageBox* makeMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                            const QString& text);
// The modal error box: caption "ACHTUNG", error icon, one OK button. Returns
// when the user has closed it.
void showErrorBox(QWidget* parent, const QString& text);
