/*
 * Locks, writes, identifies and renames files, tells of quit signals and talks to the terminal,
 * once over Win32 and once over POSIX; _WIN32 picks the half that is built. Both ways of opening,
 * TLockedFile and OsOpenLockedFd, create a missing file and take an exclusive lock without
 * waiting, so a second opener fails at once. The class keeps its handle and answers with plain
 * results, while the Os functions work on a descriptor and put an errno value in AError. On POSIX
 * the first call of OsQuitSignalPipe installs the handlers; from then on a signal leaves its
 * number for OsLastQuitSignal and a byte in the pipe for OsDrainQuitSignalPipe. OsReadHiddenLine
 * watches that same number to give up its question.
 */
#include "platform/OsCalls.h"

#include <string>

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cerrno>
#include <cstdio>
#include <io.h>
#include <windows.h>

namespace {

// Converts in two calls, one to measure and one to fill. The length is passed explicitly, so n
// counts no terminator: the 6 bytes of "é.log" give 5 units. A failed conversion gives an empty
// string.
std::wstring Wide(const std::string& AUtf8) {
    // MultiByteToWideChar treats a length of 0 as an error, so the empty string is answered here.
    if (AUtf8.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, AUtf8.data(), int(AUtf8.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, AUtf8.data(), int(AUtf8.size()), &out[0], n);
    return out;
}

// The locked byte lies far beyond any log's size: a byte-range lock on
// Windows also stops reads, and a user must still be able to read the log.
OVERLAPPED LockPlace() {
    OVERLAPPED place{};
    // The two halves make the offset 2^63 - 2. Locking and unlocking must name the same range,
    // which is why both get it from here.
    place.Offset = 0xFFFFFFFEu;
    place.OffsetHigh = 0x7FFFFFFFu;
    return place;
}

} // namespace

// An earlier file is let go first, so a failed Open leaves the object closed. False means either
// that the file could not be opened or that another holder has the lock. Existing content is left
// as it is.
bool TLockedFile::Open(const std::string& APath) {
    Close();
    // Sharing delete lets the log be renamed into its rotated name while open.
    HANDLE h = ::CreateFileW(Wide(APath).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED place = LockPlace();
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
        ::CloseHandle(h);
        return false;
    }
    // Stored only once the lock is held, so IsOpen() also means locked.
    FHandle = h;
    return true;
}

// Does nothing on a closed object, so it may be called repeatedly. The range is unlocked before
// the handle goes, because Windows does not promise how soon it drops a lock left behind by a
// closed handle.
void TLockedFile::Close() {
    if (!IsOpen())
        return;
    OVERLAPPED place = LockPlace();
    ::UnlockFileEx(FHandle, 0, 1, 0, &place);
    ::CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
}

bool TLockedFile::IsOpen() const {
    return FHandle != INVALID_HANDLE_VALUE;
}

std::int64_t TLockedFile::Size() const {
    LARGE_INTEGER size;
    // -1 stands for closed or failed, which keeps 0 for a file that is really empty.
    if (!IsOpen() || !::GetFileSizeEx(FHandle, &size))
        return -1;
    return std::int64_t(size.QuadPart);
}

bool TLockedFile::Truncate() {
    LARGE_INTEGER zero{};
    // SetEndOfFile cuts at the current position, so the move to the start must come first. The
    // next Write then begins at offset 0.
    return IsOpen() && ::SetFilePointerEx(FHandle, zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(FHandle);
}

bool TLockedFile::SeekEnd() {
    LARGE_INTEGER zero{};
    return IsOpen() && ::SetFilePointerEx(FHandle, zero, nullptr, FILE_END);
}

// Writes at the current position and returns how many bytes went out. A result below ASize means a
// failure part way, and the bytes counted are already in the file; a closed file gives 0.
std::int64_t TLockedFile::Write(const char* AData, std::int64_t ASize) {
    std::int64_t done = 0;
    while (IsOpen() && done < ASize) {
        const std::int64_t left = ASize - done;
        // WriteFile counts in a DWORD, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes three passes of 1, 1 and 0.5 GiB.
        const DWORD chunk = left > 0x40000000 ? DWORD(0x40000000) : DWORD(left);
        DWORD n = 0;
        if (!::WriteFile(FHandle, AData + done, chunk, &n, nullptr) || n == 0)
            break;
        done += n;
    }
    return done;
}

// Tells whether APath still names the file held open, by comparing the volume and file index
// instead of names. After the held file is renamed away, the old path gives false, even when a new
// file has taken its place.
bool TLockedFile::IsAt(const std::string& APath) const {
    if (!IsOpen())
        return false;
    // Access 0 asks only for the file's attributes, which is enough to read its identity. The
    // backup flag lets the open succeed on a directory too, which then simply compares as
    // different.
    HANDLE other = ::CreateFileW(Wide(APath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION held{}, named{};
    const bool ok = ::GetFileInformationByHandle(FHandle, &held) && ::GetFileInformationByHandle(other, &named);
    ::CloseHandle(other);
    return ok && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

// Returns a descriptor holding the lock, or -1 with the reason in AError. AKeep false empties the
// file; AKeep true leaves its content, with the position at the start.
int OsOpenLockedFd(const std::string& APath, bool AKeep, int& AError) {
    HANDLE h = ::CreateFileW(Wide(APath).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // Win32 codes become the errno values the POSIX half reports, so callers need only one
        // set. A code not listed here counts as EACCES.
        AError = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC
                 : code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ? ENOENT
                 : code == ERROR_WRITE_PROTECT ? EROFS
                                              : EACCES;
        return -1;
    }
    OVERLAPPED place = LockPlace();
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
        ::CloseHandle(h);
        // The same value that flock gives on POSIX when another holder has the lock. Here it
        // stands for any failure to lock.
        AError = EWOULDBLOCK;
        return -1;
    }
    // Emptied only once the lock is ours: the holder's file stays whole.
    LARGE_INTEGER zero{};
    if (!AKeep && !(::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(h))) {
        ::CloseHandle(h);
        AError = EIO;
        return -1;
    }
    // On success the descriptor owns the handle, and closing the descriptor closes both. Only when
    // this call fails is the handle still ours to close.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (fd < 0) {
        ::CloseHandle(h);
        AError = EMFILE;
    }
    return fd;
}

// Writes all of ASize or returns false with AError set; a failure may leave the first part
// written. It goes to the handle under the descriptor, so the C runtime translates no line ends.
bool OsWriteFd(int AFd, const char* AData, std::int64_t ASize, int& AError) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(AFd));
    std::int64_t done = 0;
    while (done < ASize) {
        const std::int64_t left = ASize - done;
        const DWORD chunk = left > 0x40000000 ? DWORD(0x40000000) : DWORD(left);
        DWORD n = 0;
        // A write that succeeds but moves no byte counts as a failure too, since the loop would
        // otherwise never end.
        if (!::WriteFile(h, AData + done, chunk, &n, nullptr) || n == 0) {
            const DWORD code = ::GetLastError();
            AError = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
            return false;
        }
        done += n;
    }
    return true;
}

bool OsSyncFd(int AFd, int& AError) {
    if (::_commit(AFd) == 0)
        return true;
    AError = errno;
    return false;
}

// The test of TLockedFile::IsAt for a descriptor: same volume and same file index.
bool OsFdIsAt(int AFd, const std::string& APath) {
    HANDLE held = reinterpret_cast<HANDLE>(::_get_osfhandle(AFd));
    HANDLE other = ::CreateFileW(Wide(APath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Both handles are checked together, but only the one opened here may be closed; the other
    // belongs to the descriptor.
    if (held == INVALID_HANDLE_VALUE || other == INVALID_HANDLE_VALUE) {
        if (other != INVALID_HANDLE_VALUE)
            ::CloseHandle(other);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool ok = ::GetFileInformationByHandle(held, &a) && ::GetFileInformationByHandle(other, &b);
    ::CloseHandle(other);
    return ok && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

std::string OsFdPath(int AFd) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(AFd));
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    wchar_t buf[4096];
    const DWORD n = ::GetFinalPathNameByHandleW(h, buf, DWORD(sizeof buf / sizeof buf[0]), FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size it needs, not 0, so a result of 4096
    // or more means that buf holds no path.
    if (n == 0 || n >= sizeof buf / sizeof buf[0])
        return std::string();
    std::wstring path(buf, n);
    // The call answers in the extended form: "\\?\C:\logs\a.log" becomes "C:\logs\a.log".
    if (path.rfind(L"\\\\?\\", 0) == 0)
        path.erase(0, 4);
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), int(path.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, path.data(), int(path.size()), &out[0], size, nullptr, nullptr);
    return out;
}

// Directories count as well. A path whose attributes cannot be read for any reason is reported as
// absent.
bool OsPathExists(const std::string& APath) {
    return ::GetFileAttributesW(Wide(APath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OsRenameNoReplace(const std::string& AFrom, const std::string& ATo) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when ATo exists.
    return ::MoveFileExW(Wide(AFrom).c_str(), Wide(ATo).c_str(), 0) != 0;
}

std::int64_t OsCurrentThreadId() {
    return std::int64_t(::GetCurrentThreadId());
}

// There is no such pipe on Windows: this gives -1, and the next two answer as if no signal had
// come.
int OsQuitSignalPipe() {
    return -1;
}

int OsDrainQuitSignalPipe(int) {
    return 0;
}

int OsLastQuitSignal() {
    return 0;
}

bool OsStderrIsTerminal() {
    return ::_isatty(2) != 0;
}

bool OsStderrTerminalSize(int& AColumns, int& ARows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
        return false;
    // The window's edges are inclusive, hence the + 1: Left 0 and Right 119 make 120 columns. It
    // is the visible window that is measured, not the scroll buffer.
    AColumns = info.srWindow.Right - info.srWindow.Left + 1;
    ARows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return AColumns > 0 && ARows > 0;
}

bool OsReadHiddenLine(const std::string& APrompt, std::string& ALine) {
    ALine.clear();
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when input is redirected, so this also refuses anything but a console,
    // before the prompt is written.
    if (in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode))
        return false;
    ::SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    std::fwrite(APrompt.data(), 1, APrompt.size(), stderr);
    std::fflush(stderr);
    wchar_t buf[512];
    DWORD read = 0;
    const BOOL ok = ::ReadConsoleW(in, buf, DWORD(sizeof buf / sizeof buf[0]), &read, nullptr);
    ::SetConsoleMode(in, mode);
    if (!ok)
        return false;
    // The console hands over the line with its end: "abc" arrives as 5 units with CR and LF, and 3
    // remain.
    while (read > 0 && (buf[read - 1] == L'\n' || buf[read - 1] == L'\r'))
        --read;
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, buf, int(read), nullptr, 0, nullptr, nullptr);
    ALine.resize(size_t(size));
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, buf, int(read), &ALine[0], size, nullptr, nullptr);
    ::SecureZeroMemory(buf, sizeof buf);
    return true;
}

#else // POSIX

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

// O_CLOEXEC keeps the descriptor out of programs started with exec; one that inherited it would
// keep the lock alive after Close().
bool TLockedFile::Open(const std::string& APath) {
    Close();
    const int fd = ::open(APath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

void TLockedFile::Close() {
    if (FFd >= 0)
        ::close(FFd); // also releases the lock
    FFd = -1;
}

bool TLockedFile::IsOpen() const {
    return FFd >= 0;
}

std::int64_t TLockedFile::Size() const {
    struct stat st;
    if (FFd < 0 || ::fstat(FFd, &st) != 0)
        return -1;
    return std::int64_t(st.st_size);
}

bool TLockedFile::Truncate() {
    // ftruncate leaves the position where it was. Without the seek, the next write would land at
    // the old offset and leave a gap of zeros before it.
    return FFd >= 0 && ::ftruncate(FFd, 0) == 0 && ::lseek(FFd, 0, SEEK_SET) == 0;
}

bool TLockedFile::SeekEnd() {
    return FFd >= 0 && ::lseek(FFd, 0, SEEK_END) >= 0;
}

// Goes on after short writes and after interruptions by a signal. Another error ends it, and the
// count returned is then below ASize.
std::int64_t TLockedFile::Write(const char* AData, std::int64_t ASize) {
    std::int64_t done = 0;
    while (FFd >= 0 && done < ASize) {
        const ssize_t n = ::write(FFd, AData + done, size_t(ASize - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += n;
    }
    return done;
}

// Device and inode together identify a file, so a path that now names a new file gives false. stat
// follows symbolic links, so a link to the held file counts as the file.
bool TLockedFile::IsAt(const std::string& APath) const {
    struct stat held, named;
    return FFd >= 0 && ::fstat(FFd, &held) == 0 && ::stat(APath.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int OsOpenLockedFd(const std::string& APath, bool AKeep, int& AError) {
    const int fd = ::open(APath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        AError = errno;
        return -1;
    }
    // Emptied only once the lock is ours: the holder's file stays whole.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (!AKeep && ::ftruncate(fd, 0) != 0)) {
        // Taken before close, which may change errno. It is EWOULDBLOCK when another holder has
        // the lock.
        AError = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool OsWriteFd(int AFd, const char* AData, std::int64_t ASize, int& AError) {
    std::int64_t done = 0;
    while (done < ASize) {
        const ssize_t n = ::write(AFd, AData + done, size_t(ASize - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            AError = errno;
            return false;
        }
        // Zero bytes without an error would repeat forever, so it is reported as EIO.
        if (n == 0) {
            AError = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

bool OsSyncFd(int AFd, int& AError) {
    while (::fsync(AFd) != 0) {
        if (errno != EINTR) {
            AError = errno;
            return false;
        }
    }
    return true;
}

bool OsFdIsAt(int AFd, const std::string& APath) {
    struct stat held, named;
    return ::fstat(AFd, &held) == 0 && ::stat(APath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

std::string OsFdPath(int AFd) {
#if defined(__linux__)
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(AFd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // readlink cuts a long target without saying so and adds no terminator. A completely filled
    // buffer may therefore be cut, and is refused.
    if (n <= 0 || size_t(n) >= sizeof buf)
        return std::string();
    std::string path(buf, size_t(n));
    // A deleted file's link ends so; it has no place any more.
    const std::string deleted = " (deleted)";
    // A file may really have a name with this ending. Its path is kept as long as it still leads
    // to the descriptor's file.
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0 &&
        !OsFdIsAt(AFd, path))
        return std::string();
    return path;
#elif defined(F_GETPATH)
    char buf[PATH_MAX];
    return ::fcntl(AFd, F_GETPATH, buf) == 0 ? std::string(buf) : std::string();
#else
    (void)AFd;
    return std::string();
#endif
}

bool OsPathExists(const std::string& APath) {
    struct stat st;
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // existing.
    return ::lstat(APath.c_str(), &st) == 0;
}

bool OsRenameNoReplace(const std::string& AFrom, const std::string& ATo) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, AFrom.c_str(), AT_FDCWD, ATo.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean that the flag or the call is not supported, and lead to the two-step
    // way below. Any other error, such as EEXIST for a taken name, is the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // The file system cannot do it in one step.
    if (OsPathExists(ATo))
        return false;
    return ::rename(AFrom.c_str(), ATo.c_str()) == 0;
}

std::int64_t OsCurrentThreadId() {
#ifdef __linux__
    return std::int64_t(::syscall(SYS_gettid));
#else
    return std::int64_t((std::uintptr_t)::pthread_self());
#endif
}

namespace {

// Shared with the signal handler, hence the type. The write end is -1 until MakeQuitSignalPipe has
// set it.
volatile std::sig_atomic_t GQuitWriteEnd = -1;
volatile std::sig_atomic_t GLastQuitSignal = 0;

extern "C" void QuitSignalHandler(int ASignal) {
    // Only async-signal-safe calls here; errno is the interrupted code's.
    GLastQuitSignal = ASignal;
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds enough wake-ups.
    if (::write(GQuitWriteEnd, &byte, 1) < 0) {
    }
    errno = saved;
}

// Returns the read end, or -1 without installing handlers when no pipe can be made. Both ends are
// non-blocking: the handler must not hang on a full pipe, and draining must stop at an empty one.
int MakeQuitSignalPipe() {
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    for (int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    // Set before the handlers are installed, so that the first signal already finds a pipe to
    // write to.
    GQuitWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = QuitSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return ends[0];
}

} // namespace

int OsQuitSignalPipe() {
    // A static local is initialised once, even with several threads calling, so the handlers are
    // installed a single time. A failure is kept as well: later calls return the same -1.
    static const int readEnd = MakeQuitSignalPipe();
    return readEnd;
}

// The number stays after the pipe is drained, since nothing sets it back to 0. A later signal
// replaces it.
int OsLastQuitSignal() {
    return int(GLastQuitSignal);
}

bool OsStderrIsTerminal() {
    return ::isatty(2) == 1;
}

bool OsStderrTerminalSize(int& AColumns, int& ARows) {
    winsize size{};
    // Some terminals report 0 by 0 when they do not know their size; that counts as no answer.
    if (::ioctl(2, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    AColumns = size.ws_col;
    ARows = size.ws_row;
    return true;
}

// Returns true only when the line was ended by a newline. After end of input, a failed read or a
// quit signal it returns false, and ALine may hold what was typed so far.
bool OsReadHiddenLine(const std::string& APrompt, std::string& ALine) {
    ALine.clear();
    if (::isatty(0) != 1)
        return false;
    termios old{};
    if (::tcgetattr(0, &old) != 0)
        return false;
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // In line mode the terminal handles backspace itself, and bytes arrive only once the line is
    // finished.
    quiet.c_lflag |= ICANON;
    // Echo goes off (and what was typed ahead is dropped) before the prompt
    // shows, so that nothing typed after it is lost or shown.
    ::tcsetattr(0, TCSAFLUSH, &quiet);
    std::fwrite(APrompt.data(), 1, APrompt.size(), stderr);
    std::fflush(stderr);
    // Polled, so that SIGINT or SIGTERM (whose handlers restart reads) ends
    // the question at once.
    bool ended = false;
    for (;;) {
        if (GLastQuitSignal != 0)
            break;
        pollfd in{0, POLLIN, 0};
        // The wait is at most 200 ms, so a signal that arrives just after the check above, or on
        // another thread, is still noticed on the next turn.
        const int ready = ::poll(&in, 1, 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char c = 0;
        // Read byte by byte and past stdio's buffer, so nothing after the newline is taken from
        // the input.
        const ssize_t n = ::read(0, &c, 1);
        if (n == 1 && c != '\n') {
            ALine.push_back(c);
            continue;
        }
        ended = n == 1;
        break;
    }
    ::tcsetattr(0, TCSAFLUSH, &old);
    // The typed line's end was not echoed.
    (void)!::write(2, "\n", 1);
    return ended;
}

// Empties the pipe and returns the number of bytes found, one for each handler run that could
// write: three such runs since the last call give 3. AFd must be the non-blocking read end, or the
// last read would wait.
int OsDrainQuitSignalPipe(int AFd) {
    int count = 0;
    char buf[64];
    for (;;) {
        const ssize_t n = ::read(AFd, buf, sizeof buf);
        if (n > 0) {
            count += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return count; // empty (EAGAIN), closed or failed
    }
}

#endif
