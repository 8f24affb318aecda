#pragma once
// TProxyPassword: the window's proxy password. It is read from the desktop's
// secret store at start and stored there when edited, never in the settings
// file; where no store answers, the password typed is kept for this session
// only, and the user is told so once.
#include <QObject>
#include <QString>

#include <functional>

class TProxyPassword : public QObject {
public:
    // ANotice: a line for the user (the window's pane). Answers of the store
    // that come after this object has gone are dropped.
    explicit TProxyPassword(std::function<void(const QString&)> ANotice, QObject* AParent = nullptr);

    // Reads the stored password. AFound gets what the store holds (empty
    // when nothing is stored). AUsesLogin, asked when no store answers:
    // whether the user has a proxy login, the only case worth telling.
    void Load(std::function<bool()> AUsesLogin, std::function<void(const QString&)> AFound);
    // Stores APassword, unless the store is known to hold it already (an
    // empty one deletes the entry).
    void Store(const QString& APassword);

private:
    void StoreMissing(const QString& AError);

    const std::function<void(const QString&)> FNotice;
    QString FStored;           // what the secret store holds, as far as known
    bool FNoticeShown = false; // "kept for this session" said once
};
