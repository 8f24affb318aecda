#pragma once
// The program's calls into the operating system that neither Qt nor the C++
// library make for it: the log file under a lock that a second running copy
// sees, a rename that never replaces, the thread id stamped in log entries,
// and the pipe that carries SIGTERM and SIGINT out of their handlers. One
// POSIX branch and one Windows branch; nothing else in the program calls the
// system directly. Free of Qt, so the Windows branch can be compiled on its
// own by a cross compiler. Paths are UTF-8.
#include <cstdint>
#include <string>

// A file opened for reading and writing and held under an exclusive lock
// that other processes honour (flock; LockFileEx on one byte far beyond any
// data, so others can still read the file). Closing releases the lock.
class TLockedFile {
public:
    TLockedFile() = default;
    ~TLockedFile() { Close(); }
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;

    // Opens APath, making it when missing, and takes the lock without
    // waiting. False, with nothing open, when either fails.
    bool Open(const std::string& APath);
    void Close();
    bool IsOpen() const;
    // Size in bytes; -1 when it cannot be read.
    std::int64_t Size() const;
    // Empties the file; the next write goes to its start.
    bool Truncate();
    bool SeekEnd();
    // Writes everything unless the system refuses; the bytes written.
    std::int64_t Write(const char* AData, std::int64_t ASize);
    // True while APath still names the open file (not moved or deleted).
    bool IsAt(const std::string& APath) const;

private:
#ifdef _WIN32
    void* FHandle = reinterpret_cast<void*>(std::intptr_t(-1));
#else
    int FFd = -1;
#endif
};

// A file opened for reading and writing under an exclusive lock taken
// without waiting (flock; LockFileEx as TLockedFile), held until the
// descriptor is closed: made when missing, emptied unless AKeep. Returns the
// descriptor (a C runtime one on Windows, for QFile::open), or -1 with the
// system's error number in AError (EWOULDBLOCK: another holds the lock).
int OsOpenLockedFd(const std::string& APath, bool AKeep, int& AError);
// Writes everything at the descriptor's position; false with the system's
// error number when it cannot (some bytes may have been written then).
bool OsWriteFd(int AFd, const char* AData, std::int64_t ASize, int& AError);
// Puts what was written through AFd on the disk; false with the error number.
bool OsSyncFd(int AFd, int& AError);
// True while APath names the file open as AFd (not moved or deleted).
bool OsFdIsAt(int AFd, const std::string& APath);
// Where the file open as AFd is now, wherever it has been moved since it was
// opened; empty when the system cannot tell (or it was deleted).
std::string OsFdPath(int AFd);
// Whether something exists at APath (a dangling symbolic link counts).
bool OsPathExists(const std::string& APath);
// Renames AFrom to ATo only while ATo does not exist.
bool OsRenameNoReplace(const std::string& AFrom, const std::string& ATo);
// The system's id of the calling thread (Linux: the tid ps and top show).
std::int64_t OsCurrentThreadId();

// Installs handlers of SIGTERM and SIGINT that only write one byte into a
// pipe (once per process; later calls give the same pipe). Returns the
// pipe's non-blocking reading end to watch, or -1 where there is none
// (Windows: a GUI program gets no such signals; logout reaches Qt).
int OsQuitSignalPipe();
// Reads every byte waiting in the pipe; the number of signals they stand for.
int OsDrainQuitSignalPipe(int AFd);
// The number of the last SIGTERM or SIGINT the pipe's handlers caught; 0 for
// none (always 0 on Windows).
int OsLastQuitSignal();
// Whether standard error is a terminal (a progress line can redraw there).
bool OsStderrIsTerminal();
// The size of the terminal standard error is on, in columns and rows; false
// when it is none or does not tell.
bool OsStderrTerminalSize(int& AColumns, int& ARows);
// Asks for a password on the terminal: echo off first, then APrompt on
// standard error, then one line from standard input (UTF-8, its end dropped).
// False, with no prompt, when standard input is not a terminal; false when
// the line did not end (end of input, a quit signal).
bool OsReadHiddenLine(const std::string& APrompt, std::string& ALine);
