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

// True when the answer offers only a preview clip of the song ("is_free_part"
// set in its data): the service does this for songs that need a subscription,
// while the answer's length and size still describe the whole song.
bool IsPreviewAnswer(const QString& AAnswer);

// Whether a song-data answer (or its HTTP status) says the service is being
// asked too often: HTTP 429 or 403, or an error code or text that asks to slow
// down or to verify. Returns a short reason for the user, or the empty text.
QString FloodSignal(int AStatus, const QString& AAnswer);
