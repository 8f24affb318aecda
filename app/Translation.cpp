#include "app/Translation.h"

#include "app/StoredSettings.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace {

// A message template: the Chinese source as a pattern whose %n match any
// text, and its English. Two patterns: the arguments as short as they can be
// and as long (a song's name may hold the brackets its reason comes in).
struct TMessageTemplate {
    QRegularExpression Shortest;
    QRegularExpression Longest;
    QVector<int> Args; // the %n of each capture group, in the source's order
    QString English;
    int Literal = 0;   // characters of the source outside its %n
    // The %n that hold data (a song's or a playlist's name), shown as they
    // are: the translator's note of the template says "%n stays as it is".
    QVector<int> AsItIs;
};

struct TLanguageState {
    TUiLanguage Language = TUiLanguage::Chinese;
    std::unique_ptr<QTranslator> Translator;
    // Qt's own texts (a message box's buttons, an edit box's menu) in
    // Chinese; in English they are Qt's built-in ones.
    std::unique_ptr<QTranslator> QtTexts;
    std::vector<TMessageTemplate> Templates;
    // The templates by the first character of their source; those that begin
    // with a %n are tried for every text.
    QHash<QChar, std::vector<int>> ByFirst;
    std::vector<int> AnyFirst;
};

TLanguageState& State() {
    static TLanguageState state;
    return state;
}

const QString TranslationsPath = QStringLiteral(":/i18n/tivrel_en");

bool IsArgAt(const QString& AText, int AIndex) {
    return AText.at(AIndex) == QLatin1Char('%') && AIndex + 1 < AText.size() &&
           AText.at(AIndex + 1) >= QLatin1Char('1') && AText.at(AIndex + 1) <= QLatin1Char('9');
}

bool MakeTemplate(const QString& ASource, const QString& AEnglish, TMessageTemplate& ATemplate) {
    QString pattern = QStringLiteral("\\A");
    QString literal;
    for (int i = 0; i < ASource.size(); ++i) {
        if (IsArgAt(ASource, i)) {
            pattern += QRegularExpression::escape(literal) + QStringLiteral("(.*?)");
            ATemplate.Literal += literal.size();
            literal.clear();
            ATemplate.Args.append(ASource.at(i + 1).digitValue());
            ++i;
        } else {
            literal += ASource.at(i);
        }
    }
    ATemplate.Literal += literal.size();
    pattern += QRegularExpression::escape(literal) + QStringLiteral("\\z");
    if (ATemplate.Literal == 0)
        return false; // "%1" alone would match every text
    const auto options = QRegularExpression::DotMatchesEverythingOption;
    ATemplate.Shortest = QRegularExpression(pattern, options);
    ATemplate.Longest = QRegularExpression(QString(pattern).replace(QStringLiteral("(.*?)"), QStringLiteral("(.*)")),
                                           options);
    ATemplate.English = AEnglish;
    return ATemplate.Shortest.isValid() && ATemplate.Longest.isValid();
}

// The finished entries of context "Message" of the English translations.
bool LoadTemplates(TLanguageState& AState, const QString& ABase) {
    QFile file(ABase + QStringLiteral(".ts"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    QString context, source, english, note;
    bool finished = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("context")) {
                context.clear();
            } else if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("message")) {
                source.clear();
                english.clear();
                note.clear();
                finished = false;
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("extracomment")) {
                note = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                finished = type.isEmpty();
                english = xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            TMessageTemplate one;
            if (context == QLatin1String("Message") && finished && !english.isEmpty() &&
                MakeTemplate(source, english, one)) {
                static const QRegularExpression asItIs(QStringLiteral("%(\\d) stays as it is"));
                for (auto m = asItIs.globalMatch(note); m.hasNext();)
                    one.AsItIs.append(m.next().captured(1).toInt());
                const int index = int(AState.Templates.size());
                if (IsArgAt(source, 0))
                    AState.AnyFirst.push_back(index);
                else
                    AState.ByFirst[source.at(0)].push_back(index);
                AState.Templates.push_back(std::move(one));
            }
        }
    }
    return !xml.hasError();
}

// AEnglish with each %n replaced by AArgs[n - 1], in one pass (an argument's
// own % signs stay as they are).
QString Fill(const QString& AEnglish, const QStringList& AArgs) {
    QString out;
    out.reserve(AEnglish.size() + 32);
    for (int i = 0; i < AEnglish.size(); ++i) {
        if (IsArgAt(AEnglish, i)) {
            const int n = AEnglish.at(i + 1).digitValue();
            out += AArgs.value(n - 1);
            ++i;
        } else {
            out += AEnglish.at(i);
        }
    }
    return out;
}

struct TTranslated {
    QString Text;
    int Score = 0; // characters of the text that templates account for
};

// AText in English by the reading of it that templates account for best: a
// template's literal characters, plus those of its arguments' own readings
// (so "下载失败：无法连接服务器（…）" reads as a reason inside 下载失败, not as
// a song named 无法连接服务器).
TTranslated TranslateMessage(const TLanguageState& AState, const QString& AText, int ADepth) {
    TTranslated best{AText, 0};
    if (AText.isEmpty() || ADepth > 6)
        return best;
    auto tryOne = [&](const TMessageTemplate& ATemplate, const QRegularExpression& APattern) {
        const QRegularExpressionMatch match = APattern.match(AText);
        if (!match.hasMatch())
            return;
        QStringList args;
        int score = ATemplate.Literal;
        for (int group = 1; group <= ATemplate.Args.size(); ++group) {
            const int n = ATemplate.Args.at(group - 1);
            while (args.size() < n)
                args.append(QString());
            const TTranslated arg = ATemplate.AsItIs.contains(n)
                                        ? TTranslated{match.captured(group), 0}
                                        : TranslateMessage(AState, match.captured(group), ADepth + 1);
            args[n - 1] = arg.Text;
            score += arg.Score;
        }
        if (score > best.Score)
            best = {Fill(ATemplate.English, args), score};
    };
    auto tryAll = [&](const std::vector<int>& AIndexes) {
        for (int index : AIndexes) {
            const TMessageTemplate& one = AState.Templates[size_t(index)];
            tryOne(one, one.Shortest);
            if (!one.Args.isEmpty())
                tryOne(one, one.Longest);
        }
    };
    const auto first = AState.ByFirst.constFind(AText.at(0));
    if (first != AState.ByFirst.constEnd())
        tryAll(first.value());
    tryAll(AState.AnyFirst);
    return best;
}

} // namespace

TUiLanguage SystemUiLanguage(const QStringList& AUiLanguages) {
    const QString first = AUiLanguages.value(0).trimmed();
    if (first.isEmpty() || first == QLatin1String("C") || first == QLatin1String("POSIX") ||
        first.startsWith(QLatin1String("C."), Qt::CaseInsensitive))
        return TUiLanguage::Chinese;
    const QString language = first.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
    return language == QLatin1String("zh") ? TUiLanguage::Chinese : TUiLanguage::English;
}

bool ParseUiLanguage(const QString& AValue, TUiLanguage& ALanguage) {
    const QString value = AValue.trimmed().toLower();
    if (value == QLatin1String("zh"))
        ALanguage = TUiLanguage::Chinese;
    else if (value == QLatin1String("en"))
        ALanguage = TUiLanguage::English;
    else
        return false;
    return true;
}

TUiLanguage DecideUiLanguage(const QString& ALangOption, int AStoredChoice, const QStringList& AUiLanguages) {
    TUiLanguage language = TUiLanguage::Chinese;
    if (!ALangOption.isEmpty() && ParseUiLanguage(ALangOption, language))
        return language;
    if (AStoredChoice == ulcChinese)
        return TUiLanguage::Chinese;
    if (AStoredChoice == ulcEnglish)
        return TUiLanguage::English;
    return SystemUiLanguage(AUiLanguages);
}

bool UseUiLanguage(TUiLanguage ALanguage, const QString& ATranslations) {
    TLanguageState& state = State();
    for (QTranslator* installed : {state.Translator.get(), state.QtTexts.get()})
        if (installed && QCoreApplication::instance())
            QCoreApplication::removeTranslator(installed);
    state = TLanguageState();
    if (ALanguage == TUiLanguage::Chinese) {
        // Qt's Chinese comes with Qt (Debian: qt6-translations-l10n); without
        // it Qt's few texts stay English.
        auto qt = std::make_unique<QTranslator>();
        if (QCoreApplication::instance() &&
            qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            state.QtTexts = std::move(qt);
            QCoreApplication::installTranslator(state.QtTexts.get());
        }
        return true;
    }
    const QString base = ATranslations.isEmpty() ? TranslationsPath : ATranslations;
    auto translator = std::make_unique<QTranslator>();
    const bool texts = translator->load(base + QStringLiteral(".qm"));
    const bool templates = LoadTemplates(state, base);
    if (!texts && !templates) {
        state = TLanguageState();
        return false;
    }
    state.Language = TUiLanguage::English;
    if (texts) {
        state.Translator = std::move(translator);
        if (QCoreApplication::instance())
            QCoreApplication::installTranslator(state.Translator.get());
    }
    return true;
}

void UseUiLanguageInForce(const QString& ALangOption) {
    const TIniFile ini(SettingsFilePath());
    UseUiLanguage(DecideUiLanguage(ALangOption, StoredSettings::UiLanguage.Read(ini),
                                   QLocale::system().uiLanguages()));
}

TUiLanguage CurrentUiLanguage() {
    return State().Language;
}

QString Tr(const char* AContext, const char* ASource) {
    const TLanguageState& state = State();
    if (state.Translator) {
        const QString english = state.Translator->translate(AContext, ASource);
        if (!english.isEmpty())
            return english;
    }
    return QString::fromUtf8(ASource);
}

QString TrMessage(const QString& AText) {
    const TLanguageState& state = State();
    if (state.Language == TUiLanguage::Chinese)
        return AText;
    return TranslateMessage(state, AText, 0).Text;
}
