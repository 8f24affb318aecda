#include "client/RunPause.h"

#include <algorithm>

std::optional<std::chrono::milliseconds> TRunPause::LeftAt(TRunClock::TTime ANow) const {
    if (!Paused() || !Until)
        return std::nullopt;
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(*Until - ANow));
}

QString TRunPause::Text() const {
    if (!Paused())
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "暂停结束，继续下载"));
    if (!Until)
        return Reason;
    return QStringLiteral(QT_TRANSLATE_NOOP("Message", "%1，下载暂停 %2 秒后自动继续")).arg(Reason, SecondsText(Length));
}

TRunPause TimedPause(TPauseKind AKind, const QString& AReason, TRunClock::TTime ANow,
                     std::chrono::milliseconds ALength) {
    TRunPause pause;
    pause.Kind = AKind;
    pause.Reason = AReason;
    pause.Until = ANow + ALength;
    pause.Length = ALength;
    return pause;
}

QString SecondsText(std::chrono::milliseconds AValue) {
    const double s = AValue.count() / 1000.0;
    return QString::number(s, 'g', s < 10 ? 2 : 4);
}
