#pragma once
// A song file writer that fails one of its steps with a system error, as a
// full disk, a read-only file system or a folder that vanished would: the
// open, the writes past a number of bytes, or the final rename. Everything
// else goes to the system. Heal() lets every later step through.
#include "client/SongFile.h"

#include <atomic>
#include <cerrno>

class TFaultyWriter : public TFileWriter {
public:
    enum class TStep { Open, Write, Commit };

    TFaultyWriter(TStep AStep, int AErrno, qint64 AAfterBytes = 0)
        : FStep(AStep), FErrno(AErrno), FAfter(AAfterBytes) {}

    void Heal() { FHealed.store(true); }
    int Faults() const { return FFaults.load(); }

    int Open(const QString& APath, bool AKeep, std::error_code& AError) override {
        if (Fails(TStep::Open)) {
            AError = Fault();
            return -1;
        }
        return TFileWriter::Open(APath, AKeep, AError);
    }
    bool Write(int AFd, const char* AData, qint64 ASize, std::error_code& AError) override {
        if (!Fails(TStep::Write))
            return TFileWriter::Write(AFd, AData, ASize, AError);
        // What still fits goes out, as on a disk that fills up.
        const qint64 room = std::max<qint64>(0, FAfter - FWritten.load());
        if (ASize <= room) {
            FWritten += ASize;
            return TFileWriter::Write(AFd, AData, ASize, AError);
        }
        if (room > 0 && TFileWriter::Write(AFd, AData, room, AError))
            FWritten += room;
        AError = Fault();
        return false;
    }
    bool Replace(const QString& AFrom, const QString& ATo, std::error_code& AError) override {
        if (Fails(TStep::Commit)) {
            AError = Fault();
            return false;
        }
        return TFileWriter::Replace(AFrom, ATo, AError);
    }

private:
    bool Fails(TStep AStep) const { return AStep == FStep && !FHealed.load(); }
    std::error_code Fault() {
        ++FFaults;
        return std::error_code(FErrno, std::generic_category());
    }

    const TStep FStep;
    const int FErrno;
    const qint64 FAfter;
    std::atomic<qint64> FWritten{0};
    std::atomic<bool> FHealed{false};
    std::atomic<int> FFaults{0};
};
