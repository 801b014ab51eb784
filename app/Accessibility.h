// Accessible names and descriptions for the controls of the main window.
#pragma once

class TForm1;

// Names every control of the window: text fields after their label, the
// pictures and the account view after the label that stands for them, and
// the rest after their tooltip; buttons and labels speak their own text.
// Keeps Tab out of the view that only fetches the login page.
void applyAccessibleNames(TForm1& form);
