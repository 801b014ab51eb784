// The web engine module: DocumentEngine on Qt WebEngine. Built as a module
// of its own and opened by DocumentEngineLoader at a view's first Navigate.
#include <QAuthenticator>
#include <QLayout>
#include <QNetworkProxy>
#include <QPointer>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>
#include <list>
#include <memory>

#include "DocumentEngine.h"

namespace {

// The proxy of every page (see DocumentEngine.h).
PageProxy pageProxy;

// Blocks every request while the proxy is refused: a page then fails to load
// as an upload fails, instead of going past the proxy asked for.
class RefusedProxyBlock final : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (pageProxy.route == PageProxy::Route::refused) info.block(true);
  }
};

// One off-the-record profile (memory cache, no cookie file) for every view,
// created with the first page and released with the last, so it never
// outlives the application nor dies before a page that uses it.
QWebEngineProfile* sharedProfile = nullptr;
int sharedProfileUsers = 0;

QWebEngineProfile* acquireProfile() {
  if (!sharedProfile) {
    sharedProfile = new QWebEngineProfile();
    sharedProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    sharedProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    static RefusedProxyBlock block;
    sharedProfile->setUrlRequestInterceptor(&block);
  }
  ++sharedProfileUsers;
  return sharedProfile;
}

void releaseProfile() {
  if (--sharedProfileUsers == 0) {
    delete sharedProfile;
    sharedProfile = nullptr;
  }
}

class WebEngineDocument final : public DocumentEngine {
 public:
  WebEngineDocument(QWidget* host, Events* events) : host_(host), events_(events) {
    page_ = new QWebEnginePage(acquireProfile(), host);
    QObject::connect(
        page_, &QWebEnginePage::loadingChanged, page_, [this](const QWebEngineLoadingInfo& info) {
          if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            events_->engineLoadStarted();
          else
            events_->engineLoadFinished(info.status() == QWebEngineLoadingInfo::LoadStoppedStatus);
        });
    // A page whose certificate fails verification fails as any failed load
    // does; no certificate is ever accepted past its verification.
    QObject::connect(page_, &QWebEnginePage::certificateError, page_,
                     [](const QWebEngineCertificateError& error) {
                       QWebEngineCertificateError refused = error;
                       refused.rejectCertificate();
                     });
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_, [this] {
      // Scripts sent to the dead renderer get no answer: give each its end.
      auto pending = std::move(pending_);
      pending_.clear();
      for (const auto& read : pending) {
        if (read->answer) std::exchange(read->answer, nullptr)(false, QVariant());
      }
      events_->engineRendererGone();
    });
    // The engine asks when the proxy wants credentials: it gets those of the
    // proxy's address once per load, so wrong ones end the load instead of
    // asking for ever.
    QObject::connect(page_, &QWebEnginePage::loadStarted, page_,
                     [this] { proxyCredentialsGiven_ = false; });
    QObject::connect(
        page_, &QWebEnginePage::proxyAuthenticationRequired, page_,
        [this](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
          if (!pageProxy.hasCredentials || proxyCredentialsGiven_ || proxyHost != pageProxy.host) {
            *authenticator = QAuthenticator();
            return;
          }
          proxyCredentialsGiven_ = true;
          authenticator->setUser(pageProxy.user);
          authenticator->setPassword(pageProxy.password);
        });
    // A request left unopened here gets no window: the view decides where
    // the address goes.
    QObject::connect(page_, &QWebEnginePage::newWindowRequested, page_,
                     [this](QWebEngineNewWindowRequest& request) {
                       events_->engineNewWindowRequested(request.requestedUrl(),
                                                         request.isUserInitiated());
                     });
  }

  ~WebEngineDocument() override {
    // The view first, then its page, then (for the last view) the profile.
    delete view_;
    delete page_;
    releaseProfile();
  }

  void load(const QUrl& url) override {
    // A page without a view (a view that only fetches) counts as shown, so
    // its timers and scripts run as in a shown page; a view reports its own
    // visibility. Not before the first load: a shown page starts a renderer
    // process, which a prepared engine at rest does without.
    if (!view_ && !page_->isVisible()) page_->setVisible(true);
    page_->load(url);
  }
  void stop() override { page_->triggerAction(QWebEnginePage::Stop); }
  void reload() override { page_->triggerAction(QWebEnginePage::Reload); }
  QUrl currentUrl() const override { return page_->url(); }
  bool isLoading() const override { return page_->isLoading(); }

  void showView() override {
    if (view_) return;
    view_ = new QWebEngineView(host_);
    view_->setPage(page_);
    if (host_->layout()) host_->layout()->addWidget(view_);
    // Focus given to the host (e.g. on switching to its view) goes to the page.
    host_->setFocusProxy(view_);
  }

  void runIsolatedScript(const QString& script, FieldAnswer answer) override {
    // The answer may come after this engine is gone: the record it looks
    // for dies with the engine.
    auto read = std::make_shared<PendingRead>();
    read->answer = std::move(answer);
    pending_.push_back(read);
    const auto entry = std::prev(pending_.end());
    std::weak_ptr<PendingRead> weak = read;
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                         [this, weak, entry](const QVariant& value) {
                           auto read = weak.lock();
                           if (!read || !read->answer) return;
                           pending_.erase(entry);
                           std::exchange(read->answer, nullptr)(true, value);
                         });
  }

 private:
  struct PendingRead {
    FieldAnswer answer;
  };

  QWidget* host_;
  Events* events_;
  QPointer<QWebEnginePage> page_;
  QPointer<QWebEngineView> view_;
  std::list<std::shared_ptr<PendingRead>> pending_;
  bool proxyCredentialsGiven_ = false;
};

}  // namespace

extern "C" Q_DECL_EXPORT int zivazedo_document_engine_interface() {
  return kDocumentEngineInterface;
}

extern "C" Q_DECL_EXPORT DocumentEngine* zivazedo_create_document_engine(
    QWidget* host, DocumentEngine::Events* events) {
  return new WebEngineDocument(host, events);
}

extern "C" Q_DECL_EXPORT void zivazedo_use_page_proxy(const PageProxy* proxy) {
  pageProxy = *proxy;
  // The engine takes the application proxy; its credentials are given when
  // the proxy asks (proxyAuthenticationRequired).
  if (pageProxy.route == PageProxy::Route::http) {
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, pageProxy.host, pageProxy.port));
  } else {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  }
}
