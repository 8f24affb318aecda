#pragma once
// Everything the program keeps in its settings file, declared once: the
// section, key, kind and default of each entry. The window binds its controls
// to them and stores its size and place; the command line reads them, under
// its flags, and never writes. The proxy password is not among them: it lives
// in the desktop's secret store (platform/SecretStore).
#include "client/FileNames.h"
#include "settings/uStoredSetting.h"

#include <QString>

// The playlist link shown on first start (a build-time setting).
QString DefaultPlaylistUrl();

namespace StoredSettings {

// Section "Main": the choices of 配置.
extern const TTextSetting PlaylistUrl;  // 歌单地址: the default link
extern const TTextSetting SaveDir;      // 保存目录: empty, the default folder of the mode (never stored as a path)
extern const TFlagSetting SkipExisting; // 跳过已下载: off
extern const TIntegerSetting NamePattern; // 文件名格式: 0, see NamePatternOf
extern const TFlagSetting WriteTags;    // 写入标签: on
extern const TFlagSetting SaveLyrics;   // 保存歌词: off
extern const TFlagSetting SavePlaylist; // 保存播放列表: on
extern const TTextSetting ProxyHost;    // 代理主机: empty, no proxy
extern const TIntegerSetting ProxyPort; // 代理端口: 8080
extern const TTextSetting ProxyUser;    // 代理用户: empty, no login
// The settings dialog's.
extern const TFlagSetting WatchClipboard; // 留意剪贴板: on, offer a share link found on the clipboard
extern const TIntegerSetting Quality;     // 音质: 0 标准, 1 高品, 2 无损 (client/Quality)
extern const TIntegerSetting UiLanguage;  // 界面语言: 0 跟随系统, 1 中文, 2 English (app/Translation.h), at the next start

// Section "Window": the window's size and place (QWidget::saveGeometry in
// base64); empty, the window's first size.
extern const TTextSetting WindowGeometry;
// The song list's columns (QHeaderView::saveState in base64: widths, order,
// hidden columns, sort) and the line between the list and the message pane
// (QSplitter::saveState); empty, as at first start.
extern const TTextSetting ListHeader; // ListHeader
extern const TTextSetting ListSplit;  // Splitter

// The file-name pattern a stored 文件名格式 (the position in the window's
// list) stands for: 1 singer and song name, anything else the song name.
TNamePattern NamePatternOf(int AStored);

} // namespace StoredSettings
