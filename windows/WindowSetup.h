// What the Info, Help and Update windows have in common: a small fixed-size
// top-level window with the layout's font, labels and buttons placed at
// pixel positions, and the error box of the version check.
#pragma once

#include <QColor>
#include <QIcon>
#include <QMessageBox>
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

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
// Centres w on the primary screen; leaves it where it is without a screen.
void centreOnScreen(QWidget* w);

// A label of the layout font (8 pt, bold if asked) at left, top, sized to its text.
TLabel* addLabel(QWidget* parent, const QString& text, int left, int top, bool bold = false,
                 const QColor& color = Qt::black);
// A button that is never a default button, so Enter presses nothing.
QPushButton* addButton(QWidget* parent, const QString& caption, const QRect& geometry);

// A message box of the program, not yet shown: a text (shown as plain text),
// a caption, an icon, one OK button, and the program's icon in its title bar.
QMessageBox* makeMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                            const QString& text);

// The modal error box: caption "ACHTUNG", error icon, one OK button. Returns
// when the user has closed it.
void showErrorBox(QWidget* parent, const QString& text);
