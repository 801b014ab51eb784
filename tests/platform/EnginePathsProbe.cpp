// Prints the web engine module files the loader would try, one a line, as
// seen from wherever this program is run; the loader test copies it around.
#include <QCoreApplication>
#include <cstdio>

#include "DocumentEngineLoader.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (const QString& file : DefaultDocumentEngineModules()) std::printf("%s\n", qPrintable(file));
  return 0;
}
