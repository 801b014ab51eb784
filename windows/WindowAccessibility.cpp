#include "WindowAccessibility.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "DocumentView.h"
#include "PictureBox.h"
#include "TLabel.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

namespace {

// The label's text as a name: "Benutzername:" becomes "Benutzername".
QString nameFromLabel(const QLabel* label) {
  QString text = label->text().trimmed();
  if (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

// Buttons and labels are announced by their text; everything else needs a name.
bool hasOwnText(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) != nullptr ||
         qobject_cast<const QLabel*>(w) != nullptr;
}

}  // namespace

void nameByLabel(QWidget* field, QLabel* label) {
  label->setBuddy(field);
  field->setAccessibleName(nameFromLabel(label));
}

void nameControl(QWidget* control, const QString& name) { control->setAccessibleName(name); }

void describeByToolTips(QWidget* window) {
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window) continue;  // a dialog of its own, e.g. the file dialogs
    const QString tip = w->toolTip().trimmed();
    if (tip.isEmpty()) continue;
    if (w->accessibleName().isEmpty() && !hasOwnText(w)) {
      w->setAccessibleName(tip);
    } else if (w->accessibleName() != tip && w->accessibleDescription().isEmpty()) {
      w->setAccessibleDescription(tip);
    }
  }
}

void keepFocusOut(QWidget* fetchView) {
  // Children the view creates later (the web view and its render widget)
  // inherit the disabled state, so none of them can take focus either.
  fetchView->setEnabled(false);
  fetchView->setFocusPolicy(Qt::NoFocus);
}

void applyAccessibleNames(TForm2& form) {
  // Image1 carries the tooltip "Vozodevu"; Label2 and Button1 speak their text.
  describeByToolTips(&form);
}

void applyAccessibleNames(TForm3& form) {
  // The banner stands under the sentence that invites to sign up.
  nameByLabel(form.Image1, form.Label3);
  describeByToolTips(&form);
}

void applyAccessibleNames(TForm4& form) {
  // The version labels read as "Ihre Version: 1.02", "Version im Netz: ...".
  form.Label1->setBuddy(form.Label3);
  form.Label2->setBuddy(form.Label4);
  describeByToolTips(&form);
  keepFocusOut(form.WebBrowser1);
}
