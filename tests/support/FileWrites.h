#pragma once
// How a file gets written, seen from outside the code that writes it.
//
// TFileWrites watches the file's folder through inotify, which queues every
// event of the folder in the kernel as the system calls happen, so counting
// after the fact misses none: each time the file is put in place whole (made,
// or renamed onto, as an atomic save does) and each time it is written in
// place.
//
// TFileSizeLimit makes writes fail for real: RLIMIT_FSIZE binds root too,
// where file modes stop nothing.
#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

class TFileWrites {
public:
    explicit TFileWrites(const QString& APath) : FName(QFileInfo(APath).fileName().toUtf8()) {
        FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(FFd, 0) << std::strerror(errno);
        const QByteArray dir = QFileInfo(APath).absolutePath().toUtf8();
        if (FFd >= 0) {
            EXPECT_GE(inotify_add_watch(FFd, dir.constData(), IN_CREATE | IN_MOVED_TO | IN_MODIFY), 0)
                << dir.constData() << ": " << std::strerror(errno);
        }
    }
    ~TFileWrites() {
        if (FFd >= 0)
            close(FFd);
    }
    TFileWrites(const TFileWrites&) = delete;
    TFileWrites& operator=(const TFileWrites&) = delete;

    struct TCount {
        int PutInPlace = 0;     // made, or renamed onto its name
        int WrittenInPlace = 0; // its own bytes changed under its name
    };

    // What happened to the file since the last call. Fails the test when the
    // kernel's queue overflowed (then the count would be short).
    TCount Take() {
        TCount count;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = FFd >= 0 ? read(FFd, buffer, sizeof buffer) : -1;
            if (n <= 0)
                break; // EAGAIN: the queue is empty
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                EXPECT_FALSE(event->mask & IN_Q_OVERFLOW) << "inotify queue overflowed";
                if (event->len == 0 || FName != event->name)
                    continue;
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    ++count.PutInPlace;
                if (event->mask & IN_MODIFY)
                    ++count.WrittenInPlace;
            }
        }
        return count;
    }

private:
    QByteArray FName;
    int FFd = -1;
};

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t ABytes) {
        FOldSignal = std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &FOld), 0);
        rlimit limit = FOld;
        limit.rlim_cur = ABytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldSignal);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldSignal)(int) = nullptr;
};
