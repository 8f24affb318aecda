// Which source of play addresses the run's songs begin with: the one after
// the last that refused (signed in, only after a row of refused songs).
#include "client/RunCore.h"

#include "platform/QLog.h"

#include <algorithm>

void TDownloadRunCore::SourceRefused(int AEntry, const QString& ASource, int ACode) {
    std::lock_guard<std::mutex> lock(Lock);
    SourceRefusedLocked(AEntry, ASource, ACode);
}

void TDownloadRunCore::SourceRefusedLocked(int AEntry, const QString& ASource, int ACode) {
    const TPlaySources& sources = FOptions.Sources;
    const int at = SourceIndex(sources, ASource);
    if (at < 0 || at != std::max(0, SourceIndex(sources, FStartSource)) || at + 1 >= sources.size())
        return; // a source the run has left already, or the last one
    // Signed in, one refused song asks the next source for itself alone;
    // the run turns only after a row of them.
    if (!FOptions.Service.SignIn.isEmpty() && IsSignInRefusal(ACode)) {
        if (!FSignInRefused.contains(AEntry))
            FSignInRefused.append(AEntry);
        if (FSignInRefused.size() < KSignInTurnAfter)
            return;
    }
    FSignInRefused.clear();
    FStartSource = sources[at + 1].Id;
    TQLog::Instance().Post(llError, QStringLiteral("%1接口拒绝了匿名请求（%2），改用%3")
                                        .arg(sources[at].Name)
                                        .arg(ACode)
                                        .arg(sources[at + 1].Name));
}
