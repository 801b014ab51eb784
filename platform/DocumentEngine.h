// What DocumentView needs of a web engine, one engine object per view. The
// engine lives in a module of its own (see DocumentEngineLoader.h), loaded at
// the first Navigate, so the program starts without the web engine libraries.
// The interface is header-only and abstract: neither side links the other.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

class DocumentEngine {
 public:
  // Implemented by the view; the engine reports its page loads here.
  class Events {
   public:
    // A page load began (ours, or one the page began itself).
    virtual void engineLoadStarted() = 0;
    // A page load ended; stopped is true when it was cut short.
    virtual void engineLoadFinished(bool stopped) = 0;
    // The page's renderer process ended.
    virtual void engineRendererGone() = 0;
    // The page asked for a new window (a link with a target, window.open)
    // showing url; userInitiated is true only when a user's click or key led
    // to it. The engine opens no window of its own.
    virtual void engineNewWindowRequested(const QUrl& url, bool userInitiated) = 0;

   protected:
    ~Events() = default;
  };

  // answered is false when the engine dropped the script (its renderer
  // died); each read gets exactly one call, unless the engine is destroyed.
  using FieldAnswer = std::function<void(bool answered, const QVariant& value)>;

  virtual ~DocumentEngine() = default;

  virtual void load(const QUrl& url) = 0;
  virtual void stop() = 0;
  virtual void reload() = 0;
  // Address the engine shows (or is loading); empty before any load.
  virtual QUrl currentUrl() const = 0;
  virtual bool isLoading() const = 0;
  // Puts the visible view into the host's layout (once; later calls do nothing).
  virtual void showView() = 0;
  // Runs script in an isolated JavaScript world and hands over its result.
  virtual void runIsolatedScript(const QString& script, FieldAnswer answer) = 0;
};

// How every view's engine reaches its pages: straight, through an HTTP proxy
// (with its credentials, for a proxy that asks), or not at all, when a proxy
// was asked for that the program cannot use (the uploads fail alike).
struct PageProxy {
  enum class Route { direct, http, refused };
  Route route = Route::direct;
  QString host;
  quint16 port = 0;
  bool hasCredentials = false;
  QString user;
  QString password;
};

// Bumped whenever the interface above changes, so a module of another build
// is passed over instead of being called through the wrong table.
constexpr int kDocumentEngineInterface = 3;

// The module's entry points: the interface it was built with; an engine for
// the view host (the parent of everything it creates) that reports to events;
// and the proxy of every engine, set before the first engine is made and
// whenever it changes.
#define ZIVAZEDO_DOCUMENT_ENGINE_INTERFACE "zivazedo_document_engine_interface"
#define ZIVAZEDO_DOCUMENT_ENGINE_FACTORY "zivazedo_create_document_engine"
#define ZIVAZEDO_DOCUMENT_ENGINE_PROXY "zivazedo_use_page_proxy"
extern "C" {
using DocumentEngineInterface = int (*)();
using DocumentEngineFactory = DocumentEngine* (*)(QWidget* host, DocumentEngine::Events* events);
using DocumentEngineProxy = void (*)(const PageProxy* proxy);
}
