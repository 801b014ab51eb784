#include "DocumentEngineLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QtGlobal>
#include <optional>

namespace {

struct LoaderState {
  std::optional<QStringList> files;  // unset: the default list
  bool tried = false;
  DocumentEngineFactory factory = nullptr;
  DocumentEngineProxy useProxy = nullptr;
  PageProxy proxy;
};

LoaderState& state() {
  static LoaderState s;
  return s;
}

// Opens the first module file that loads and has the entry points, into s.
// The module stays loaded for the rest of the process: engines and Qt's type
// records of it may outlive any one view.
void openModule(LoaderState& s, const QStringList& files) {
  QStringList failures;
  for (const QString& file : files) {
    if (!QFileInfo::exists(file)) {
      failures << QStringLiteral("%1: nicht vorhanden").arg(file);
      continue;
    }
    QLibrary library(file);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
      failures << library.errorString();
      continue;
    }
    auto builtWith = reinterpret_cast<DocumentEngineInterface>(
        library.resolve(ZIVAZEDO_DOCUMENT_ENGINE_INTERFACE));
    auto factory =
        reinterpret_cast<DocumentEngineFactory>(library.resolve(ZIVAZEDO_DOCUMENT_ENGINE_FACTORY));
    if (!builtWith || !factory) {
      failures << QStringLiteral("%1: kein Web-Modul").arg(file);
      continue;
    }
    auto useProxy =
        reinterpret_cast<DocumentEngineProxy>(library.resolve(ZIVAZEDO_DOCUMENT_ENGINE_PROXY));
    if (builtWith() != kDocumentEngineInterface || !useProxy) {
      failures << QStringLiteral("%1: aus einem anderen Build").arg(file);
      continue;
    }
    s.factory = factory;
    s.useProxy = useProxy;
    useProxy(&s.proxy);
    return;
  }
  if (files.isEmpty()) failures << QStringLiteral("kein Ort angegeben");
  qWarning("Das Web-Modul für die Seitenansicht fehlt oder ist defekt: %s",
           qPrintable(failures.join(QStringLiteral("; "))));
}

}  // namespace

void SetPageProxy(const PageProxy& proxy) {
  LoaderState& s = state();
  s.proxy = proxy;
  if (s.useProxy) s.useProxy(&s.proxy);
}

QStringList DefaultDocumentEngineModules() {
  // Only beside the program: a path fixed at build time would let whoever
  // creates it on another machine put code into the process, or load a stale
  // module of another build.
  if (!QCoreApplication::instance()) return {};
  const QString programDir = QCoreApplication::applicationDirPath();
  QStringList files;
  for (const char* folder : {"/../lib/zivazedo-filemanager/", "/../platform/"})
    files << QDir::cleanPath(programDir + QLatin1String(folder) +
                             QStringLiteral(ZIVAZEDO_ENGINE_FILE_NAME));
  return files;
}

QStringList SetDocumentEngineModules(const QStringList& files) {
  LoaderState& s = state();
  const QStringList previous = s.files.value_or(DefaultDocumentEngineModules());
  s.files = files;
  s.tried = false;
  s.factory = nullptr;
  s.useProxy = nullptr;
  return previous;
}

std::unique_ptr<DocumentEngine> CreateDocumentEngine(QWidget* host,
                                                     DocumentEngine::Events* events) {
  LoaderState& s = state();
  if (!s.tried) {
    s.tried = true;
    openModule(s, s.files.value_or(DefaultDocumentEngineModules()));
  }
  if (!s.factory) return nullptr;
  return std::unique_ptr<DocumentEngine>(s.factory(host, events));
}
