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
// - Writing the file replaces it as a whole and atomically: a temporary file
//   beside it is written and then renamed over it, so the file is either the
//   old one or the new one, never a mix. Lines the writes do not touch keep
//   their bytes (BOM and line endings included); a missing folder of the file
//   is made first. A failed write raises Exception(IniWriteErrorText(<path>,
//   <the system's reason>)) and leaves the old file as it was.
// - A write outside a batch (TIniBatch below) writes the file at once. Within
//   a batch the file is read once, reads and writes work on that copy, and
//   the batch's Commit writes the file once for all its writes.
// - Reading never fails: a missing, unreadable or damaged file, section or key
//   yields the default.
#include <QByteArray>
#include <QString>

#include <memory>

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

    // Whether a batch is open on this object.
    bool InBatch() const { return FBatch != nullptr; }

private:
    friend class TIniBatch;
    struct TBatch;

    // The batch's copy of the file: loaded, or a read that failed.
    void BeginBatch();
    // Writes the batch's copy when a write changed it; the batch ends either way.
    void CommitBatch();
    void EndBatch();
    // The bytes reads look at: the batch's copy, else the file as it is now;
    // false when there are none to read.
    bool Contents(QByteArray& AData) const;
    // Changes one entry of AData.
    static void SetEntry(QByteArray& AData, const QString& ASection, const QString& AIdent, const QString& AValue);
    void Save(const QByteArray& AData) const;
    [[noreturn]] void RaiseWriteError(const QString& AReason) const;

    QString FFileName;
    std::unique_ptr<TBatch> FBatch;
};

// One reading of the settings file for many reads and writes, and at most one
// writing: while it lives, every read and write of its TIniFile works on the
// file's contents as read when it began. Commit writes them back at once,
// atomically, when a write was made (nothing otherwise). Ended without Commit
// (an exception on the way, or only reads), it drops the writes and the file
// stays as it was.
//
// A batch begun while another is open on the same TIniFile joins it: its
// Commit and its end do nothing, the outer batch writes. UI thread, like the
// settings file itself.
class TIniBatch {
public:
    explicit TIniBatch(TIniFile& AIni);
    ~TIniBatch();
    TIniBatch(const TIniBatch&) = delete;
    TIniBatch& operator=(const TIniBatch&) = delete;

    // Raises the write error (the file stays as it was); the batch is over
    // either way.
    void Commit();

private:
    TIniFile& FIni;
    bool FOwner;
    bool FDone = false;
};

// The error of a failed write: what happened and what the user can do, then
// the system's reason (Qt's English text) in brackets when there is one.
QString IniWriteErrorText(const QString& APath, const QString& AReason);

// The value text as stored in an entry line (before UTF-8 encoding): quoted
// when reading it back would otherwise change it. Exposed for tests.
QString IniEncodeValue(const QString& AValue);
// The value as read from the raw bytes after '=' of an entry line.
QString IniDecodeValue(const QByteArray& ARaw);
