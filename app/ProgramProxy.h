// The program's one proxy decision: made once at start-up for the portal's
// host, from the environment, and taken by both the document views and the
// uploads, so that one proxy's log shows the pages and the uploads alike.
#pragma once

#include <QString>

#include "DocumentEngine.h"
#include "ProxyChoice.h"

class TForm1;

// The decision for the portal at portalBase ("http[s]://host[:port]"); direct
// for a base that is no address.
zivazedo::ProxyChoice DecidePortalProxy(
    const QString& portalBase,
    const zivazedo::EnvironmentLookup& environment = zivazedo::ProcessEnvironment());

// The document views' share of a decision.
PageProxy PageProxyOf(const zivazedo::ProxyChoice& choice);

// Hands the decision to the document views and to the window's uploads;
// before the first page and the first upload. A refused proxy is reported
// on the standard error once, with its reason.
void UseProgramProxy(const zivazedo::ProxyChoice& choice, TForm1& form);
