// Accessible names and descriptions for the controls of the Info, Help and
// Update windows, plus the helpers the main window uses for its own.
#pragma once

#include <QAccessible>
#include <QString>
#include <functional>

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

// Makes a label or picture that acts on a click (a tab, a link) known to
// screen readers as a control of role (QAccessible::PageTab,
// QAccessible::Link), named by its accessible name or else its text, with a
// press action that calls press while the control is shown.
void exposeAsPressable(QWidget* control, QAccessible::Role role, std::function<void()> press);

void applyAccessibleNames(TForm2& form);
void applyAccessibleNames(TForm3& form);
// The version values are named by their labels ("Ihre Version:", ...).
void applyAccessibleNames(TForm4& form);
