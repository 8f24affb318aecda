#pragma once
// The settings file: a Windows-style INI file in UTF-8, read and written the
// way the Windows profile-file functions do it.
//
// - "[Section]" lines, then "Key=Value" lines; lines starting with ';' are
//   comments. Section and key names are matched without regard to case.
// - Duplicate sections or keys: the first occurrence wins, for reads and writes.
// - Values are kept verbatim after the first '='; the blanks around a value
//   and one pair of matching quotes ("..." or '...') around it are dropped on
//   reading. A value that would lose something that way is written inside a
//   pair of double quotes, so every value reads back as written. Line breaks
//   cannot live in a one-line entry: each CR or LF of a value is written as a
//   space.
// - A text value reads back cut to its first 2047 UTF-16 code units (one less
//   when the cut would split a surrogate pair).
// - Every write rewrites the whole file atomically and has reached the disk
//   when the call returns; lines the write does not touch keep their bytes
//   (BOM and line endings included); a missing folder of the file is made
//   first. A failed write raises Exception(IniWriteErrorText(<path>, <the
//   system's reason>)).
// - Reading never fails: a missing, unreadable or damaged file, section or key
//   yields the default.
#include <QByteArray>
#include <QString>

class TIniFile {
public:
    // No file access yet.
    explicit TIniFile(QString AFileName);
    virtual ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const { return FFileName; }

    // The longest text ReadString gives back.
    static constexpr int MaxValueLength = 2047;

    QString ReadString(const QString& ASection, const QString& AIdent, const QString& ADefault) const;
    // The stored text read as a whole number (see platform/WholeNumber.h);
    // ADefault when the key is missing or its text is not a number.
    int ReadInteger(const QString& ASection, const QString& AIdent, int ADefault) const;
    // ReadInteger with 1/0 for the default; any number but 0 is true.
    bool ReadBool(const QString& ASection, const QString& AIdent, bool ADefault) const;

    void WriteString(const QString& ASection, const QString& AIdent, const QString& AValue);
    void WriteInteger(const QString& ASection, const QString& AIdent, int AValue);
    // "1" or "0".
    void WriteBool(const QString& ASection, const QString& AIdent, bool AValue);

private:
    [[noreturn]] void RaiseWriteError(const QString& AReason) const;

    QString FFileName;
};

// The error of a failed write: what happened and what the user can do, then
// the system's reason (Qt's English text) in brackets when there is one.
QString IniWriteErrorText(const QString& APath, const QString& AReason);

// The value text as stored in an entry line (before UTF-8 encoding): quoted
// when reading it back would otherwise change it. Exposed for tests.
QString IniEncodeValue(const QString& AValue);
// The value as read from the raw bytes after '=' of an entry line.
QString IniDecodeValue(const QByteArray& ARaw);
