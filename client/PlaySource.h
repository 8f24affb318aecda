#pragma once
// The sources of a song's play address: each one small type (an id, a name,
// how it asks, how its answer is judged), and the ordered list a download
// goes through, first to last, until one gives an address. A run holds one
// list (TRunOptions::Sources) that its songs' downloads and its asking ahead
// share. Adding a source is one .cpp that makes it, its line in
// client/CMakeLists.txt and its line in DefaultPlaySources (PlaySources.cpp).
#include "client/ServiceConfig.h"
#include "client/SongData.h"
#include "platform/HttpMessage.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct TSongTask;

// One request of a source for a song.
struct TSourceRequest {
    QString Url;
    TNetHeaders Headers;
    QString UserAgent; // empty: the session's own
};

// What an answer of a source tells the download.
struct TSourceVerdict {
    enum TWhat {
        Address,      // a play address: its audio is fetched
        NoAnswer,     // the request got no answer at all: the try ends (passing)
        Flooded,      // the service asks to slow down: the try ends, the run pauses
        Paid,         // the song must be paid for (final)
        Unavailable,  // the source says the song cannot be had, in Why (final)
        Refused,      // the source refuses the request (Why): the next source is
                      // asked, and the run's later songs begin after this one
        EmptyAddress, // an empty address: the next source is asked
        NoAddress,    // none this time: asked again (Tries), then the next source
    };
    TWhat What = NoAddress;
    // The flood's signal, the refusal, the source's own words, or the
    // answer in a few words.
    QString Why;
};

struct TPlaySource {
    // Its key in TServiceConfig::Addresses ("song-data", "play-info").
    QString Id;
    // As the log names it ("歌曲数据", "移动端接口").
    QString Name;
    // Scheme and host it asks at unless the service's addresses say
    // otherwise.
    QString DefaultAddress;
    // Requests one download sends it at most while its answers name no
    // address, TSongTask::SongDataPause apart.
    int Tries = 1;
    // How it asks: the request for ATask's song at AAddress.
    std::function<TSourceRequest(const QString& AAddress, const TSongTask& ATask)> Request;
    // How its answer is read (the HTTP status, 0 for an answer cut short,
    // and the text) and judged.
    std::function<TSongInfo(int AHttpStatus, const QString& AAnswer)> Read;
    std::function<TSourceVerdict(const TSongInfo& AInfo)> Judge;
};

using TPlaySources = QList<TPlaySource>;

// The program's sources in the order they are asked: the song-data API,
// then the mobile play-info request.
TPlaySources DefaultPlaySources();

// Where ASource asks under AService: its entry in the service's addresses,
// else its default.
QString SourceAddress(const TServiceConfig& AService, const TPlaySource& ASource);

// The position of the source AId in ASources (-1: none; an empty id is the
// first source).
int SourceIndex(const TPlaySources& ASources, const QString& AId);

// The verdict every source shares before its own: no answer, a flood, a song
// to be paid for (none: the rest is the source's own to judge).
std::optional<TSourceVerdict> CommonVerdict(const TSongInfo& AInfo);
