/*
 * Sets what a screen reader announces for the main window's controls. The login fields, document
 * fields, previews and account view are named through nameByLabel with the label beside them. The
 * browse buttons and the stop button get spelled-out names, and tooltips go to describeByToolTips.
 * The tab labels and the two links are exposed as pressable items.
 */
#include "Accessibility.h"

#include <QLineEdit>
#include <QPushButton>

#include "DocumentView.h"
#include "PictureBox.h"
#include "TLabel.h"
#include "WindowAccessibility.h"
#include "upload.h"

void applyAccessibleNames(TForm1& form) {
  nameByLabel(form.Edit3, form.Label6);
  nameByLabel(form.MaskEdit1, form.Label7);
  nameByLabel(form.Edit2, form.Label1);
  nameByLabel(form.Edit1, form.Label2);
  // Both "Durchsuchen..." buttons would sound alike: each names its row.
  nameControl(form.Button2, form.Label1->text() + QStringLiteral(": ") + form.Button2->text());
  nameControl(form.Button3, form.Label2->text() + QStringLiteral(": ") + form.Button3->text());
  nameByLabel(form.JvThumbImage2, form.Label19);
  nameByLabel(form.JvThumbImage1, form.Label18);
  nameByLabel(form.WebBrowser2, form.Label15);
  // "Abbrechen" alone would not say what it stops.
  nameControl(form.UploadStop, QStringLiteral("Hochladen abbrechen"));
  describeByToolTips(&form);
  // Pressing these runs the same handlers as a mouse click on them in TForm1::eventFilter. The
  // captured form pointer must therefore outlive these accessible items.
  exposeAsPressable(form.Label10, QAccessible::PageTab, [f = &form] { f->Label10Click(); });
  exposeAsPressable(form.Label15, QAccessible::PageTab, [f = &form] { f->Label15Click(); });
  exposeAsPressable(form.Label14, QAccessible::Link, [f = &form] { f->Label14Click(); });
  exposeAsPressable(form.Image3, QAccessible::Link, [f = &form] { f->Image3Click(); });
}
