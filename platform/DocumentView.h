// An embedded HTML document view on Qt WebEngine: loads an address, tells
// when the page of the latest load is complete, and reads a field of the
// page's first form.
#pragma once

#include <QUrl>
#include <QWidget>
#include <memory>
#include <stdexcept>

#include "DocumentEngine.h"

class DocumentError : public std::runtime_error {
  using runtime_error::runtime_error;
};

// A read given up because a later Navigate or Refresh took over the view: the
// caller of a superseded read ends quietly, the later load's caller decides.
class DocumentSuperseded : public DocumentError {
  using DocumentError::DocumentError;
};

// Whether a page's request for a new window showing url goes to the
// desktop's browser: only for an http or https address, and only when a
// user's click or key asked for it (a page never opens windows by itself).
bool OpensInDesktopBrowser(const QUrl& url, bool userInitiated);

// The web engine (a QWebEnginePage, and a QWebEngineView once the widget is
// shown) is created lazily at the first Navigate, from a module loaded then,
// so start-up never pays for it (or at Prepare). Without that module every
// Navigate completes with nothing to read. All views share one off-the-record
// profile: nothing is written to disk. A page's request for a new window
// never opens one here: its address goes to OpenUrl when
// OpensInDesktopBrowser allows it, and is dropped otherwise.
class DocumentView : public QWidget, private DocumentEngine::Events {
  Q_OBJECT
 public:
  explicit DocumentView(QWidget* parent = nullptr);
  ~DocumentView() override;

  // Starts the web engine (loads its module, creates the profile and this
  // view's page) without loading or showing anything, so that the first
  // Navigate finds it ready. Nothing else changes: ReadyState stays as it is,
  // and the engine's view is still made at the first Navigate. Does nothing
  // when the engine is there already.
  void Prepare();
  // For a view that only fetches pages and is never looked at: the engine's
  // view is never made and the view stays hidden and out of the tab order, so
  // nothing of it takes focus or reaches a screen reader, while its page
  // loads and runs scripts as a shown one does.
  void FetchOnly();
  // Starts a GET of url and returns at once.
  void Navigate(const QString& url);
  // 0 before the first Navigate, 1 while loading, 4 only when the page of the
  // latest Navigate (or Refresh) is complete, whether it loaded or failed. A
  // load the page begins itself (a link, a script) counts as loading too.
  int ReadyState() const;
  // Stops loading; a load cut short completes without a document to read.
  void Stop();
  // Reloads the current page (or the load Stop cut short before it began);
  // harmless before the first Navigate.
  void Refresh();
  // Waits in a local event loop until ReadyState() == 4 (at once before the
  // first Navigate, as nothing will load). Returns false when the wait was
  // given up because the application is quitting, this view was destroyed, or
  // a later Navigate or Refresh took over the view meanwhile; the caller then
  // returns without touching anything.
  bool WaitUntilComplete();
  // Value of the element `name` (by name or id) of the page's first form, read
  // in an isolated JavaScript world. Throws DocumentError when there is no
  // complete document, no form, no such element, more than one element of that
  // name, or no string value; also when the wait for the answer is given up.
  // Throws DocumentSuperseded when a Navigate or Refresh is issued before the
  // answer is taken: an answer from the page before is never returned then.
  QString ReadField(const QString& name);
  // Address of the latest Navigate.
  QUrl url() const;

 signals:
  void readyStateChanged(int state);
  // A Navigate or Refresh was issued; waits and reads begun before it end.
  void loadIssued();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool ensureEngine();
  bool movesWithinPage() const;
  void issueLoad();
  void beginLoad();
  void completeWithoutDocument();
  void engineLoadStarted() override;
  void engineLoadFinished(bool stopped) override;
  void engineRendererGone() override;
  void engineNewWindowRequested(const QUrl& url, bool userInitiated) override;
  void setReadyState(int state);

  std::unique_ptr<DocumentEngine> engine_;
  QUrl url_;
  int readyState_ = 0;
  // The engine reports one start and one finish per page load and merges a
  // load issued while one runs into it. A load issued while none runs counts
  // only from its own start, so a late finish of a stopped load is ignored.
  bool awaitingStart_ = false;
  // The page of the latest load has finished (not cut short by Stop).
  bool hasDocument_ = false;
  // Counts Navigate and Refresh calls, so a wait or read can tell that a later
  // one took over while it ran.
  quint64 loadsIssued_ = 0;
  bool fetchOnly_ = false;
};
