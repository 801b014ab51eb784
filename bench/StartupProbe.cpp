// Linked into the program's own entry (app/Project1.cpp) to make
// bench_startup_form: when the application object is created it starts
// watching for the main window's first paint (see FirstPaint.h). The program
// itself gains no option for this.
#include <QCoreApplication>

#include "FirstPaint.h"

namespace {

void watchFirstPaint() {
  new bench::FirstPaintReporter("TForm1");
  bench::failAfterTimeout();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watchFirstPaint)
