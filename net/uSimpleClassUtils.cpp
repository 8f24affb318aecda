// Text and identifier utilities of TSimpleClass. None touches the network or a
// field of the object, so every call is independent and thread-safe.
#include "net/uSimpleClassUtils.h"
#include "net/uSimpleClass.h"

#include <QDateTime>
#include <QJSEngine>
#include <QJSValue>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace SimpleClassUtils {

QString TsText(qint64 AMsecsSinceEpoch, int Aflag) {
    switch (Aflag) {
    case 0:
        return QString::number(AMsecsSinceEpoch);
    case 1:
        // Integer division truncates towards zero: the fraction is dropped.
        return QString::number(AMsecsSinceEpoch / 1000);
    default:
        return QString();
    }
}

namespace {

// Interrupts the engine once ALimitMs have passed, unless stopped first.
class TScriptWatchdog {
public:
    TScriptWatchdog(QJSEngine& AEngine, int ALimitMs)
        : FThread([this, &AEngine, ALimitMs] {
              std::unique_lock<std::mutex> lock(FLock);
              if (!FDone.wait_for(lock, std::chrono::milliseconds(ALimitMs), [this] { return FStopped; }))
                  AEngine.setInterrupted(true);
          }) {}
    ~TScriptWatchdog() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStopped = true;
        }
        FDone.notify_all();
        FThread.join();
    }
    TScriptWatchdog(const TScriptWatchdog&) = delete;
    TScriptWatchdog& operator=(const TScriptWatchdog&) = delete;

private:
    std::mutex FLock;
    std::condition_variable FDone;
    bool FStopped = false;
    std::thread FThread; // last: starts once the members above exist
};

} // namespace

QString RunJsWithin(const QString& JsCode, const QString& JsVar, int ALimitMs) {
    try {
        // A fresh engine per call, without extensions: no console, no file or
        // network access, and nothing carried over from an earlier call.
        QJSEngine engine;
        QJSValue value;
        {
            TScriptWatchdog watchdog(engine, ALimitMs);
            // An uncaught exception leaves a stack trace; a thrown value need
            // not be an Error object, so the trace is what tells.
            QStringList trace;
            const QJSValue statements = engine.evaluate(JsCode, QString(), 1, &trace);
            if (!trace.isEmpty() || statements.isError() || engine.isInterrupted())
                return QString();
            value = engine.evaluate(JsVar, QString(), 1, &trace);
            if (!trace.isEmpty() || value.isError() || engine.isInterrupted())
                return QString();
        }
        // No value is no text, as with the script host this stands in for.
        if (value.isUndefined() || value.isNull())
            return QString();
        return value.toString();
    } catch (...) {
        return QString();
    }
}

} // namespace SimpleClassUtils

namespace {

// Pronounceable-name tables: items separated by commas; a repeated item is
// drawn that much more often.
const QString NameVowels = QStringLiteral(
    "a,a,a,a,a,e,e,e,e,e,e,e,e,e,e,e,i,i,i,o,o,o,u,y,ee,ee,ea,ea,ey,eau,eigh,oa,oo,ou,ough,ay");
const QString NameCommonConsonants = QStringLiteral("s,s,s,s,t,t,t,t,t,n,n,r,l,d,sm,sl,sh,sh,th,th,th");
const QString NameOtherConsonants = QStringLiteral("sh,sh,st,st,b,c,f,g,h,k,l,m,p,p,ph,wh");
const QString NameInnerClusters =
    QStringLiteral("x,ss,ss,ch,ch,ck,ck,dd,kn,rt,gh,mm,nd,nd,nn,pp,ps,tt,ff,rr,rk,mp,ll");
const QString NameRareConsonants = QStringLiteral("j,j,j,v,v,w,w,w,z,qu,qu");
const int NameSyllableCounts[10] = {2, 2, 2, 2, 2, 2, 3, 3, 3, 4};

bool IsHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Decodes the escapes "\<AMarker>" followed by up to ADigits hexadecimal
// digits (fewer at the end of the text) into single UTF-16 code units.
QString DecodeHexEscapes(const QString& inputstr, QChar AMarker, int ADigits) {
    const QString escape = QStringLiteral("\\") + AMarker;
    QString result;
    result.reserve(inputstr.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = inputstr.indexOf(escape, from);
        if (at < 0) {
            result += QStringView(inputstr).mid(from);
            return result;
        }
        result += QStringView(inputstr).mid(from, at - from);
        const QStringView digits = QStringView(inputstr).mid(at + 2, ADigits);
        bool allHex = !digits.isEmpty();
        for (const QChar c : digits)
            allHex = allHex && IsHexDigit(c);
        if (!allHex)
            throw EConvertError(
                QStringLiteral("'%1' is not a valid hexadecimal escape").arg(escape + digits.toString()));
        result += QChar(static_cast<char16_t>(digits.toUInt(nullptr, 16)));
        from = at + 2 + digits.size();
    }
}

} // namespace

QString TSimpleClass::GetTs(int Aflag) {
    return SimpleClassUtils::TsText(QDateTime::currentMSecsSinceEpoch(), Aflag);
}

QString TSimpleClass::GetGuid(int Gtype) {
    const QUuid guid = QUuid::createUuid();
    switch (Gtype) {
    case 0:
        return guid.toString(QUuid::WithoutBraces).toUpper();
    case 1:
        return guid.toString(QUuid::WithBraces).toUpper();
    case 2:
        return guid.toString(QUuid::Id128).toUpper();
    default:
        return QString();
    }
}

QString TSimpleClass::GetRanonName_EN() {
    // A generator of its own per call, seeded from the high-resolution clock:
    // calls on several threads at once share nothing.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    const auto random = [&generator](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(generator);
    };

    const QStringList vowels = NameVowels.split(QLatin1Char(','));
    const QStringList common = NameCommonConsonants.split(QLatin1Char(','));
    const QStringList other = NameOtherConsonants.split(QLatin1Char(','));
    const QStringList inner = NameInnerClusters.split(QLatin1Char(','));
    const QStringList rare = NameRareConsonants.split(QLatin1Char(','));
    const auto pick = [&random](const QStringList& ATable) { return ATable.at(random(int(ATable.size()))); };

    QString name;
    const int syllables = NameSyllableCounts[random(10)];
    for (int i = 0; i <= syllables; ++i) {
        const int a = random(1000);
        const QStringList* consonants;
        if (a < 775)
            consonants = &common;
        else if (a < 875 && i > 0)
            consonants = &inner;
        else if (a < 985)
            consonants = &other;
        else
            consonants = &rare;
        name += pick(*consonants);
        name += pick(vowels);

        if (name.size() > 4 && random(1000) < 800)
            break;
        if (name.size() > 6 && random(1000) < 950)
            break;
        if (name.size() > 7)
            break;
    }

    const int length = int(name.size());
    int b = random(1000);
    b -= length <= 6 ? 10 * length : 25 * length;
    if (b < 400) {
        // no ending
    } else if (b < 775) {
        name += pick(common);
    } else if (b < 825) {
        name += pick(other);
    } else if (b < 840) {
        name += QStringLiteral("ski");
    } else {
        name += QStringLiteral("son");
    }

    name[0] = name[0].toUpper();
    return name;
}

QByteArray TSimpleClass::LowerCaseAnsi(const QByteArray& S) {
    QByteArray result = S;
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return result;
}

QString TSimpleClass::UnicodeToChinese(const QString& inputstr) {
    return DecodeHexEscapes(inputstr, QLatin1Char('u'), 4);
}

QString TSimpleClass::XToChinese(const QString& inputstr) {
    return DecodeHexEscapes(inputstr, QLatin1Char('x'), 2);
}

QString TSimpleClass::RunJs(const QString& JsCode, const QString& JsVar) {
    return SimpleClassUtils::RunJsWithin(JsCode, JsVar, SimpleClassUtils::RunJsTimeLimitMs);
}
