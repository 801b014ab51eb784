// Accessible names and descriptions for the controls of the Info, Help and
// Update windows, plus the helpers the main window uses for its own.
#pragma once

#include <QString>

class QLabel;
class QWidget;
class TForm2;
class TForm3;
class TForm4;

// Names field after the label in front of it (without a trailing colon) and
// makes the label its buddy, so screen readers announce the two together.
void nameByLabel(QWidget* field, QLabel* label);
// Names a control that has no text of its own.
void nameControl(QWidget* control, const QString& name);
// Gives every control under window whose tooltip is not already its name
// that tooltip as its accessible description, and a control without text of
// its own and without a name the tooltip as its name.
void describeByToolTips(QWidget* window);
// A document view that only fetches pages is never seen, yet once it has
// loaded a page its web view would take Tab and keep it: such a view is
// disabled for input (it still loads and reads pages).
void keepFocusOut(QWidget* fetchView);

void applyAccessibleNames(TForm2& form);
void applyAccessibleNames(TForm3& form);
// Also keeps Tab out of the view that fetches the version page.
void applyAccessibleNames(TForm4& form);
