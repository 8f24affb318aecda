#pragma once
// Reading a song-data answer of the music service: whether it names a play URL
// and which. Free functions so they run (and are fuzzed) without a session.
#include <QString>

// True when the answer text holds the play-URL member the song-data tries look
// for ("play_url":"..." on one line, the value possibly empty).
bool HasPlayUrlMember(const QString& AAnswer);

// False when the answer has no play-URL member (HasPlayUrlMember). Otherwise
// parses it as JSON and sets APlayUrl to the string at "data.play_url", its
// escapes decoded (the empty text when that member is missing or no string),
// and returns true. Raises Exception when the answer is not valid JSON.
bool FindPlayUrl(const QString& AAnswer, QString& APlayUrl);

// Only web addresses are fetched: a play URL from an answer must never make
// the client read a local file or speak another protocol.
bool IsWebUrl(const QString& AUrl);
