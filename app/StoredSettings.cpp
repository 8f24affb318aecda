/*
 * Defines the settings entries as constants, each with its section, key and default, and turns the
 * stored file-name choice into a pattern. The section and key texts are what an entry is found by:
 * after a change here, values saved under the old ones are no longer read.
 */
#include "app/StoredSettings.h"

namespace {

// Must stay above the entries: globals of one source file are initialised from top to bottom, and
// each entry in this section copies it.
const QString KMain = QStringLiteral("Main");

} // namespace

QString DefaultPlaylistUrl() {
    return QString::fromUtf8(TIVREL_DEFAULT_PLAYLIST_URL);
}

namespace StoredSettings {

const TTextSetting PlaylistUrl{{KMain, QStringLiteral("歌单地址")}, DefaultPlaylistUrl()};
const TTextSetting SaveDir{{KMain, QStringLiteral("保存目录")}, QString()};
const TFlagSetting SkipExisting{{KMain, QStringLiteral("跳过已下载")}, false};
const TIntegerSetting NamePattern{{KMain, QStringLiteral("文件名格式")}, 0};
const TFlagSetting WriteTags{{KMain, QStringLiteral("写入标签")}, true};
const TFlagSetting SaveLyrics{{KMain, QStringLiteral("保存歌词")}, false};
const TFlagSetting SavePlaylist{{KMain, QStringLiteral("保存播放列表")}, true};
const TTextSetting ProxyHost{{KMain, QStringLiteral("代理主机")}, QString()};
const TIntegerSetting ProxyPort{{KMain, QStringLiteral("代理端口")}, 8080};
const TTextSetting ProxyUser{{KMain, QStringLiteral("代理用户")}, QString()};
const TFlagSetting WatchClipboard{{KMain, QStringLiteral("留意剪贴板")}, true};
const TIntegerSetting Quality{{KMain, QStringLiteral("音质")}, 0};
const TIntegerSetting UiLanguage{{KMain, QStringLiteral("界面语言")}, 0};

const TTextSetting WindowGeometry{{QStringLiteral("Window"), QStringLiteral("Geometry")}, QString()};
const TTextSetting ListHeader{{QStringLiteral("Window"), QStringLiteral("ListHeader")}, QString()};
const TTextSetting ListSplit{{QStringLiteral("Window"), QStringLiteral("Splitter")}, QString()};

// Any number is accepted: 0, 7 and -1 all give SongName.
TNamePattern NamePatternOf(int AStored) {
    return AStored == 1 ? TNamePattern::SingerSongName : TNamePattern::SongName;
}

} // namespace StoredSettings
