#pragma once
// The service's addresses as settings: the settings file's section "服务"
// names the scheme and host of each source of play addresses (by the
// source's id), of the playlist's list request and of short share links;
// an address it does not name, or names wrongly, is the built-in one.
#include "client/ServiceConfig.h"

#include <QList>
#include <QString>

class TIniFile;

// One address and where it comes from.
struct TServiceEntry {
    QString Key;   // its key in section "服务"
    QString Value; // in force
    bool FromSettings = false;
    // Why the settings file's value is not used; empty when it is, or when
    // the file names none.
    QString Problem;
};

// The section's name and its keys, in the order they are printed.
QString ServiceSection();
QStringList ServiceKeys();

// ABase (the built-in addresses, or the tests') with what section "服务" of
// AIni names; AEntries, when given, gets every address and its origin.
TServiceConfig ServiceOfSettings(const TIniFile& AIni, const TServiceConfig& ABase,
                                 QList<TServiceEntry>* AEntries = nullptr);

// The lines of --print-service: "<key> = <address>（<origin>）", in the
// interface's language.
QString ServiceText(const QList<TServiceEntry>& AEntries);

// One line for the user per value of the section that is not used; empty
// when every one is.
QStringList ServiceProblems(const QList<TServiceEntry>& AEntries);
