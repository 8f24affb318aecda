#pragma once
// The songs of a download run in tests against the fake service: song i has
// the hash i + 1 in 32 digits, the name "歌<i>", the singer "歌手" and 200 s;
// and a run's options that save them, without tags, into a folder.
#include "client/DownloadRun.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeService.h"

#include <QList>
#include <QString>

inline QString RunSongHash(int AIndex) {
    return QStringLiteral("%1").arg(AIndex + 1, 32, 10, QLatin1Char('0'));
}

inline QList<TRunSong> RunSongs(int ACount) {
    QList<TRunSong> list;
    for (int i = 0; i < ACount; ++i)
        list.append({QStringLiteral("歌%1").arg(i), QStringLiteral("歌手"), RunSongHash(i), 200000});
    return list;
}

inline TRunOptions UntaggedRunOptions(const TFakeService& ASvc, const QString& ADir) {
    TRunOptions options;
    options.SaveDir = ADir;
    options.Service = FakeServiceConfig(ASvc.BaseUrl());
    options.WriteTags = false;
    return options;
}
