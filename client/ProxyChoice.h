#pragma once
// An HTTP proxy as the user gives it: host and port in the window's fields,
// or "http://host:port" on the command line; the user name beside it and the
// password from the secret store, never from the settings file.
#include "platform/NetHttpClient.h"

#include <QString>

// A host as typed: a name (international names allowed) or an IP address,
// without scheme, port, path or login. False with the reason in Chinese.
bool CheckProxyHost(const QString& AHost, QString& AError);

// "http://host:port" (the only form the command line takes). False with the
// reason in Chinese; a login in the link is refused, as a password there
// would be visible to every user of the machine.
bool ParseProxyUrl(const QString& AText, QString& AHost, int& APort, QString& AError);

// The settings every session of a run takes; an empty host gives no proxy
// (the environment's, if any, as without this choice).
TProxySettings HttpProxy(const QString& AHost, int APort, const QString& AUser, const QString& APassword);
