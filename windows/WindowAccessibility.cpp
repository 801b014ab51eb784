#include "WindowAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>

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

// What a pressable label is and does; a child of the label, found by the
// accessibility factory below.
class PressAction : public QObject {
 public:
  PressAction(QWidget* control, QAccessible::Role role, std::function<void()> press)
      : QObject(control), role_(role), press_(std::move(press)) {}
  QAccessible::Role role() const { return role_; }
  void press() const { press_(); }

 private:
  QAccessible::Role role_;
  std::function<void()> press_;
};

class PressableAccessible : public QAccessibleWidget {
 public:
  PressableAccessible(QWidget* control, const PressAction* action)
      : QAccessibleWidget(control, action->role()), action_(action) {}

  QString text(QAccessible::Text t) const override {
    const auto* label = qobject_cast<const QLabel*>(widget());
    if (t == QAccessible::Name && label != nullptr && widget()->accessibleName().isEmpty()) {
      return label->text();
    }
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (role() == QAccessible::Link) s.linked = true;
    return s;
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (name != pressAction()) {
      QAccessibleWidget::doAction(name);
    } else if (widget()->isVisible() && widget()->isEnabled()) {
      action_->press();
    }
  }

 private:
  const PressAction* action_;
};

QAccessibleInterface* pressableFactory(const QString& className, QObject* object) {
  // Asked for every object of the program, the web engine's among them: only
  // the kinds that are ever made pressable are looked at.
  if (className != QLatin1String("QLabel") && className != QLatin1String("PictureBox")) {
    return nullptr;
  }
  auto* control = static_cast<QWidget*>(object);
  for (const QObject* child : control->children()) {
    if (const auto* action = dynamic_cast<const PressAction*>(child)) {
      return new PressableAccessible(control, action);
    }
  }
  return nullptr;
}

}  // namespace

void exposeAsPressable(QWidget* control, QAccessible::Role role, std::function<void()> press) {
  static const bool installed = [] {
    QAccessible::installFactory(pressableFactory);
    return true;
  }();
  (void)installed;
  new PressAction(control, role, std::move(press));
  // A label made its interface when its text was set: drop that one, so the
  // next query gets the pressable one.
  QAccessible::deleteAccessibleInterface(
      QAccessible::uniqueId(QAccessible::queryAccessibleInterface(control)));
}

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

void applyAccessibleNames(TForm2& form) {
  // Image1 carries the tooltip "Vozodevu"; Label2 and Button1 speak their text.
  describeByToolTips(&form);
  exposeAsPressable(form.Image1, QAccessible::Link, [f = &form] { f->Image1Click(); });
  exposeAsPressable(form.Label2, QAccessible::Link, [f = &form] { f->Label2Click(); });
}

void applyAccessibleNames(TForm3& form) {
  // The banner stands under the sentence that invites to sign up.
  nameByLabel(form.Image1, form.Label3);
  describeByToolTips(&form);
  exposeAsPressable(form.Image1, QAccessible::Link, [f = &form] { f->Image1Click(); });
}

void applyAccessibleNames(TForm4& form) {
  // The version labels read as "Ihre Version: 1.02", "Version im Netz: ...".
  form.Label1->setBuddy(form.Label3);
  form.Label2->setBuddy(form.Label4);
  describeByToolTips(&form);
}
