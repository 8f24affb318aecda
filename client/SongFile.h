#pragma once
// A song's file while it comes: a temporary file of our own in the save
// folder, written through a writer that keeps the system's reason for every
// failure, and put in the song's place by one rename once it is whole and
// checked. Its name (PartFileName) begins with a dot, which no song's file
// name does (FileNames), so skipping, the names given and the playlist file
// never meet it; a run removes the ones it leaves, and the next run those
// a killed program left (RemoveLeftParts).
#include <QFile>
#include <QString>

#include <memory>
#include <system_error>

// The calls a song's file is written with: the system's (SystemFileWriter);
// tests put faults between them and the system.
class TFileWriter {
public:
    virtual ~TFileWriter() = default;
    // Opens APath for reading and writing under an exclusive lock
    // (OsOpenLockedFd): made when missing, emptied unless AKeep. The
    // descriptor, or -1 with the reason (HeldByAnother: another holds it).
    virtual int Open(const QString& APath, bool AKeep, std::error_code& AError);
    // Writes everything at the descriptor's position.
    virtual bool Write(int AFd, const char* AData, qint64 ASize, std::error_code& AError);
    // Puts what was written on the disk.
    virtual bool Sync(int AFd, std::error_code& AError);
    // Puts AFrom in ATo's place in one step, replacing a file there.
    virtual bool Replace(const QString& AFrom, const QString& ATo, std::error_code& AError);
};

std::shared_ptr<TFileWriter> SystemFileWriter();

// The system's words for AError, as Qt's files give them.
QString SystemMessage(const std::error_code& AError);
// An open that failed because another holds the file's lock.
bool HeldByAnother(const std::error_code& AError);

// What a failed file operation means for the user.
enum class TDiskFault {
    NoSpace,     // the disk or the user's quota is full (ENOSPC, EDQUOT)
    NotWritable, // the folder is read-only, gone or not a folder, or refused
    Other,
};
TDiskFault DiskFaultOf(const std::error_code& AError);
// "保存目录所在磁盘空间不足（<the system's message>）", "保存目录不能写入（<…>）",
// else AOther (a text with one %1) with the system's message.
QString DiskFaultText(const std::error_code& AError, const QString& AOther);

// The part file's name for the song with AHash: ".tivrel-<key>.part", the key
// the hash itself (letters and digits, at most 64) or its MD5; AAlternative
// above 0 gives ".tivrel-<key>-<n>.part", for when another holds the first.
QString PartFileName(const QString& AHash, int AAlternative = 0);
// Whether a name in a save folder is a part file's.
bool IsPartFileName(const QString& AName);
// Removes the part files in ADir that no one holds open; how many.
int RemoveLeftParts(const QString& ADir);

// A cut transfer kept for the song's next try in the run: its part file
// holds the first bytes of an answer of Total bytes whose validator (strong
// ETag, else Last-Modified) is IfRange. Used by one try at a time.
struct TPartNote {
    QString Path;
    QString IfRange;
    qint64 Total = -1;
    bool Holds() const { return !Path.isEmpty() && !IfRange.isEmpty() && Total > 0; }
    void Clear() { *this = TPartNote(); }
};

// A part file, opened by OpenPart and ended by Commit or Discard (the
// destructor only closes it). Unbuffered: every write goes through the
// writer, and a failed one leaves its reason in SystemError() and
// errorString().
class TSongFile : public QFile {
public:
    explicit TSongFile(std::shared_ptr<TFileWriter> AWriter = nullptr);
    ~TSongFile() override;
    TSongFile(const TSongFile&) = delete;
    TSongFile& operator=(const TSongFile&) = delete;

    // Opens APath for reading and writing: emptied unless AKeep, positioned
    // at its end.
    bool OpenPart(const QString& APath, bool AKeep);
    QString PartPath() const { return FPath; }
    // The reason of the last failure (open, write, commit).
    std::error_code SystemError() const { return FError; }
    // Puts the file on the disk, closes it and renames it over ATarget.
    bool Commit(const QString& ATarget);
    // Removes the file and closes it (nothing when it is not open).
    void Discard();

protected:
    qint64 writeData(const char* AData, qint64 ALen) override;

private:
    void Failed(const std::error_code& AError);

    std::shared_ptr<TFileWriter> FWriter;
    QString FPath;
    std::error_code FError;
};
