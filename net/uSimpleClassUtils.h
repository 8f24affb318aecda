#pragma once
// The clock- and time-limit-free cores of some TSimpleClass utilities, so that
// they can be checked at fixed moments and with short limits.
#include <QString>
#include <QtGlobal>

namespace SimpleClassUtils {

// The time stamp text of GetTs for a moment given in UTC milliseconds since
// 1970: Aflag 0 gives the milliseconds, 1 the whole seconds (fraction dropped,
// negative before 1970); any other flag gives the empty text.
QString TsText(qint64 AMsecsSinceEpoch, int Aflag);

// How long a script of RunJs may run before it is interrupted.
constexpr int RunJsTimeLimitMs = 10000;

// RunJs with a given time limit: a script still running after ALimitMs is
// interrupted and gives the empty text.
QString RunJsWithin(const QString& JsCode, const QString& JsVar, int ALimitMs);

} // namespace SimpleClassUtils
