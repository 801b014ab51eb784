/*
 * Turns the portal's base address into one proxy decision and hands it out. DecidePortalProxy
 * splits the base and asks ChooseProxy about its host; a base that will not split gives a
 * default-constructed choice. PageProxyOf converts the decision for the document views: direct
 * keeps a default PageProxy, refused sets only the route, and a proxy copies the server's fields.
 * UseProgramProxy gives the same choice to those views and to the window's HTTP client.
 */
#include "ProgramProxy.h"

#include <cstdio>
#include <stdexcept>

#include "DocumentEngineLoader.h"
#include "HttpClient.h"
#include "HttpRequest.h"
#include "upload.h"

zivazedo::ProxyChoice DecidePortalProxy(const QString& portalBase,
                                        const zivazedo::EnvironmentLookup& environment) {
  try {
    // Only the scheme's TLS flag and the host of the split address reach ChooseProxy; the portal's
    // port plays no part in the choice.
    const zivazedo::HttpAddress portal = zivazedo::SplitHttpAddress(portalBase.toStdString() + "/");
    return zivazedo::ChooseProxy(environment, portal.tls, portal.host);
  } catch (const std::invalid_argument&) {
    return zivazedo::ProxyChoice();
  }
}

PageProxy PageProxyOf(const zivazedo::ProxyChoice& choice) {
  PageProxy page;
  switch (choice.route) {
    case zivazedo::ProxyChoice::Route::direct:
      return page;
    case zivazedo::ProxyChoice::Route::refused:
      page.route = PageProxy::Route::refused;
      return page;
    case zivazedo::ProxyChoice::Route::proxy:
      break;
  }
  // User and password are copied even when hasCredentials is false, so readers must check that
  // flag first.
  page.route = PageProxy::Route::http;
  page.host = QString::fromStdString(choice.server.host);
  page.port = choice.server.port;
  page.hasCredentials = choice.server.hasCredentials;
  page.user = QString::fromStdString(choice.server.user);
  page.password = QString::fromStdString(choice.server.password);
  return page;
}

void UseProgramProxy(const zivazedo::ProxyChoice& choice, TForm1& form) {
  if (choice.route == zivazedo::ProxyChoice::Route::refused) {
    std::fprintf(stderr, "Der Proxy ist nicht verwendbar, das Portal bleibt unerreichbar: %s\n",
                 choice.refusal.c_str());
  }
  SetPageProxy(PageProxyOf(choice));
  form.httpMain->SetProxy(choice);
}
