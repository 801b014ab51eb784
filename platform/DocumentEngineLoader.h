// Finds and opens the web engine module, and creates one engine per view.
#pragma once

#include <QStringList>
#include <memory>

#include "DocumentEngine.h"

class QWidget;

// The engine for the view host, or nullptr when the module cannot be loaded
// (missing, not a module, or of another build); that is reported once.
std::unique_ptr<DocumentEngine> CreateDocumentEngine(QWidget* host, DocumentEngine::Events* events);

// Module files tried in order: the one in the build tree, then the one
// installed next to the program (<program dir>/../lib/zivazedo-filemanager/).
QStringList DefaultDocumentEngineModules();

// Replaces the list of module files tried (tests point it elsewhere) and
// returns the previous one; the next engine is looked up afresh. Views that
// have an engine keep it.
QStringList SetDocumentEngineModules(const QStringList& files);
