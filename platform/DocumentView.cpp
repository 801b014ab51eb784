#include "DocumentView.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantMap>
#include <memory>

#include "DocumentEngineLoader.h"
#include "OpenUrl.h"

namespace {

constexpr int kLoading = 1;
constexpr int kComplete = 4;

// The field read as a script for an isolated world. It answers {v: text} or
// {e: reason}; the name arrives JSON-encoded, so any text is safe to pass.
QString fieldScript(const QString& name) {
  const QByteArray quoted = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact);
  return QStringLiteral(
             "(function (name) {"
             "  var form = document.forms.item(0);"
             "  if (!form) return {e: 'form'};"
             "  var el = form.elements.namedItem(name);"
             "  if (!el) return {e: 'element'};"
             "  if (!(el instanceof Element)) return {e: 'several'};"
             "  if (typeof el.value !== 'string') return {e: 'value'};"
             "  return {v: el.value};"
             "})(%1[0])")
      .arg(QString::fromUtf8(quoted));
}

QString readFailure(const QString& reason, const QString& name) {
  if (reason == QLatin1String("form")) return QStringLiteral("Die Seite enthält kein Formular");
  if (reason == QLatin1String("element"))
    return QStringLiteral("Das Formular enthält kein Feld „%1“").arg(name);
  if (reason == QLatin1String("several"))
    return QStringLiteral("Das Formular enthält mehrere Felder „%1“").arg(name);
  return QStringLiteral("Das Feld „%1“ hat keinen Textwert").arg(name);
}

}  // namespace

bool OpensInDesktopBrowser(const QUrl& url, bool userInitiated) {
  if (!userInitiated || !url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

DocumentView::DocumentView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

DocumentView::~DocumentView() {
  // While this view is whole: the engine may still report as it goes.
  engine_.reset();
}

bool DocumentView::ensureEngine() {
  Prepare();
  if (engine_ && isVisible() && !fetchOnly_) engine_->showView();
  return engine_ != nullptr;
}

void DocumentView::FetchOnly() {
  fetchOnly_ = true;
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void DocumentView::Prepare() {
  // The page alone: the first engine view shown in a window switches how the
  // window is drawn, which recreates its native window (mapped anew, above
  // the program's other windows); that waits for the first Navigate.
  if (!engine_) engine_ = CreateDocumentEngine(this, this);
}

void DocumentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (engine_ && !fetchOnly_) engine_->showView();
}

void DocumentView::completeWithoutDocument() {
  hasDocument_ = false;
  setReadyState(kLoading);
  setReadyState(kComplete);
}

void DocumentView::issueLoad() {
  ++loadsIssued_;
  emit loadIssued();
}

void DocumentView::Navigate(const QString& url) {
  url_ = QUrl(url);
  issueLoad();
  // Nothing will load: complete at once, with nothing to read. Without the
  // engine module that is all a view can do, like a refused connection.
  if (!ensureEngine() || !url_.isValid() || url_.isEmpty()) {
    completeWithoutDocument();
    return;
  }
  beginLoad();
  // A move to a fragment of the page shown is reported late or not at all,
  // and under load its end can stand in for a page navigated to next; the
  // page is loaded again instead (the fragment never goes on the wire).
  engine_->load(movesWithinPage() ? url_.adjusted(QUrl::RemoveFragment) : url_);
}

bool DocumentView::movesWithinPage() const {
  const QUrl current = engine_->currentUrl();
  return !engine_->isLoading() && url_.hasFragment() && url_ != current &&
         url_.adjusted(QUrl::RemoveFragment) == current.adjusted(QUrl::RemoveFragment);
}

void DocumentView::beginLoad() {
  hasDocument_ = false;
  awaitingStart_ = !engine_->isLoading();
  setReadyState(kLoading);
}

int DocumentView::ReadyState() const { return readyState_; }

void DocumentView::Stop() {
  if (!engine_) return;
  engine_->stop();
  // A load cut short may never report a finish; it is complete as it stands,
  // with no page of its own to read.
  if (readyState_ == kLoading) setReadyState(kComplete);
}

void DocumentView::Refresh() {
  // The engine reloads the page shown or, on a view that has shown none yet,
  // the load that Stop cancelled; with neither it would report nothing.
  if (!engine_ || (engine_->currentUrl().isEmpty() && (url_.isEmpty() || !url_.isValid()))) return;
  issueLoad();
  beginLoad();
  engine_->reload();
}

void DocumentView::engineLoadStarted() {
  awaitingStart_ = false;
  // A load this view did not ask for (a link, a script, or one that Stop
  // came too early to catch) replaces the page, which is not complete then.
  if (readyState_ == kComplete) {
    hasDocument_ = false;
    setReadyState(kLoading);
  }
}

void DocumentView::engineLoadFinished(bool stopped) {
  if (readyState_ != kLoading || awaitingStart_) return;  // the late end of a stopped load
  hasDocument_ = !stopped;
  setReadyState(kComplete);
}

void DocumentView::engineRendererGone() {
  // The engine reports no finish for a load whose renderer died.
  if (readyState_ == kLoading) {
    hasDocument_ = false;
    setReadyState(kComplete);
  }
}

void DocumentView::engineNewWindowRequested(const QUrl& url, bool userInitiated) {
  if (OpensInDesktopBrowser(url, userInitiated)) OpenUrl(url.toString(QUrl::FullyEncoded));
}

void DocumentView::setReadyState(int state) {
  if (readyState_ == state) return;
  readyState_ = state;
  emit readyStateChanged(state);
}

bool DocumentView::WaitUntilComplete() {
  QPointer<DocumentView> self(this);
  const quint64 load = loadsIssued_;
  while (readyState_ == kLoading) {
    // QCoreApplication::exit ends every running event loop, this one too.
    QEventLoop loop;
    bool reached = false;
    connect(this, &DocumentView::readyStateChanged, &loop, [&](int state) {
      if (state == kComplete) {
        reached = true;
        loop.quit();
      }
    });
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // A later load's caller waits in a handler run from this loop; this wait
    // ends with it, as superseded.
    connect(this, &DocumentView::loadIssued, &loop, &QEventLoop::quit);
    loop.exec();
    if (!self || !reached || loadsIssued_ != load) return false;
  }
  return true;
}

QString DocumentView::ReadField(const QString& name) {
  if (!engine_ || readyState_ != kComplete || !hasDocument_)
    throw DocumentError("Es ist keine vollständig geladene Seite vorhanden");

  // The answer may come after this view or its wait is gone: it lands in a
  // shared record, never in a stack frame.
  struct Answer {
    bool ended = false;
    bool arrived = false;
    QVariant value;
    QPointer<QEventLoop> loop;
  };
  auto answer = std::make_shared<Answer>();
  // A dead renderer drops the script: the engine then ends the read unanswered.
  engine_->runIsolatedScript(fieldScript(name), [answer](bool answered, const QVariant& value) {
    answer->arrived = answered;
    answer->value = value;
    answer->ended = true;
    if (answer->loop) answer->loop->quit();
  });

  QPointer<DocumentView> self(this);
  const quint64 load = loadsIssued_;
  if (!answer->ended) {
    QEventLoop loop;
    answer->loop = &loop;
    // A new load may drop the script too: stop waiting then.
    connect(this, &DocumentView::readyStateChanged, &loop, &QEventLoop::quit);
    connect(this, &DocumentView::loadIssued, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!self) throw DocumentError("Das Lesen des Feldes wurde abgebrochen");
  // Even an answer that did arrive is of the page before the later load.
  if (loadsIssued_ != load)
    throw DocumentSuperseded("Das Lesen des Feldes wurde von einem neuen Aufruf abgelöst");
  if (!answer->arrived) throw DocumentError("Das Lesen des Feldes wurde abgebrochen");

  const QVariantMap result = answer->value.toMap();
  const QVariant value = result.value(QStringLiteral("v"));
  if (value.typeId() == QMetaType::QString) return value.toString();
  throw DocumentError(
      readFailure(result.value(QStringLiteral("e")).toString(), name).toStdString());
}

QUrl DocumentView::url() const { return url_; }
