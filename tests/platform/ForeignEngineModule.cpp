// A web engine module of another build: its interface number differs, so the
// loader must pass it over without ever calling its factory.
#include <cstdlib>

#include "DocumentEngine.h"

extern "C" __attribute__((visibility("default"))) int zivazedo_document_engine_interface() {
  return kDocumentEngineInterface + 1;
}

extern "C" __attribute__((visibility("default"))) DocumentEngine* zivazedo_create_document_engine(
    QWidget*, DocumentEngine::Events*) {
  std::abort();
}
