// Finds and opens the web engine module, and creates one engine per view.
#pragma once

#include <QStringList>
#include <memory>

#include "DocumentEngine.h"

class QWidget;

// The engine for the view host, or nullptr when the module cannot be loaded
// (missing, not a module, or of another build); that is reported once.
std::unique_ptr<DocumentEngine> CreateDocumentEngine(QWidget* host, DocumentEngine::Events* events);

// The proxy of every view's pages, direct until set. Set it before the first
// view loads a page (the program does so at start-up); a module already open
// takes a change at once.
void SetPageProxy(const PageProxy& proxy);

// Module files tried in order, both relative to the program's folder: the
// installed one (<program dir>/../lib/zivazedo-filemanager/), then the one of
// the build tree (<program dir>/../platform/, for the program in app/ and the
// tests in tests/). Empty before the application object exists.
QStringList DefaultDocumentEngineModules();

// Replaces the list of module files tried (tests point it elsewhere) and
// returns the previous one; the next engine is looked up afresh. Views that
// have an engine keep it.
QStringList SetDocumentEngineModules(const QStringList& files);
