#pragma once
// The quality a song is asked at: 标准 (128 kbps MP3, the record's hash), 高品
// (320 kbps MP3, its "320hash") or 无损 (FLAC, its "sqhash"). A higher
// quality needs a paid account; where the service refuses it, or the record
// names no hash for it, or it gives a preview clip, the song is asked one
// step lower (DownloadSongWith).
#include <QString>

#include <optional>

enum class TQuality { Standard, High, Lossless };

// "标准", "高品", "无损": the setting's choices and the texts that name them.
QString QualityName(TQuality AQuality);
// "standard", "high", "lossless": the command line's words.
QString QualityWord(TQuality AQuality);
// The quality of a command-line word or a stored name (either); none for
// anything else.
std::optional<TQuality> QualityOf(const QString& AText);
// One step lower (Standard stays Standard).
TQuality LowerQuality(TQuality AQuality);

// What a song saved below the quality asked says: "高品不可用，已保存标准音质";
// empty when it was saved as asked.
QString QualityNote(TQuality AAsked, TQuality ASaved);
