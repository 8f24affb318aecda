#pragma once
// What may be shown of a request or an answer: the secrets in it masked as
// "***", for the command line's --verbose and the answers kept for a report.
#include "platform/HttpMessage.h"

#include <QString>
#include <QUrl>

// The address without its login, the values of its query parameters whose
// names speak of a secret (token, sign, key, auth, session, cookie, secret,
// pass, ticket) masked. AIdentifiers: also those that name the user or the
// device (mid, dfid, userid and their kg_ forms).
QString MaskedUrl(const QUrl& AUrl, bool AIdentifiers = false);

// The headers with every Cookie and Set-Cookie value masked.
TNetHeaders MaskedHeaders(const TNetHeaders& AHeaders);
