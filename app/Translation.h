#pragma once
// The interface's language. Chinese is the source language: every text is
// written in Chinese where it is made, and English comes from
// translations/tivrel_en.ts (compiled into the program). Texts of the window
// and the command line go through Tr where they are made; messages made below
// app/ (a song's reason, a run's summary, reasons nested in one another) stay
// Chinese on their way, in the log file and in every stored format, and are
// turned into the interface's language only where they are shown
// (TrMessage), by the templates they were made from.
#include <QString>
#include <QStringList>

enum class TUiLanguage { Chinese, English };

// What the first of the system's interface languages asks for: English for
// any language other than Chinese; Chinese for zh_*, for C and POSIX, and
// when none is set.
TUiLanguage SystemUiLanguage(const QStringList& AUiLanguages);

// The stored choice "界面语言": 0 跟随系统, 1 中文, 2 English.
enum TUiLanguageChoice { ulcSystem = 0, ulcChinese = 1, ulcEnglish = 2 };

// --lang zh|en: false for any other value.
bool ParseUiLanguage(const QString& AValue, TUiLanguage& ALanguage);

// The language in force: --lang (when ALangOption is set), else the stored
// choice, else the system's.
TUiLanguage DecideUiLanguage(const QString& ALangOption, int AStoredChoice, const QStringList& AUiLanguages);

// Makes ALanguage the interface's language for the whole process (before any
// window or output; again only in tests). English loads the compiled
// translations (ATranslations: another pair of <base>.qm and <base>.ts, for
// tests); false when neither can be read (the texts stay Chinese).
bool UseUiLanguage(TUiLanguage ALanguage, const QString& ATranslations = QString());
// UseUiLanguage with the language in force once the file mode is decided:
// ALangOption (--lang), else the stored choice "界面语言", else the system's.
void UseUiLanguageInForce(const QString& ALangOption);
TUiLanguage CurrentUiLanguage();

// The text of ASource (a Chinese literal of AContext) in the interface's
// language. lupdate reads Tr as QCoreApplication::translate.
QString Tr(const char* AContext, const char* ASource);

// A message made below app/ in the interface's language: the Chinese text
// is matched whole against the message templates (context "Message"; a
// template's %1..%9 stand for any text), its arguments translated the same
// way (a reason inside a reason), and filled into the template's English. A
// text that no template matches (a song's name, a library's message) is
// shown as it is.
QString TrMessage(const QString& AText);
