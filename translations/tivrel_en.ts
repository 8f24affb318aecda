<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CommandLine</name>
    <message>
        <source>%1，下载暂停，%2 秒后自动继续</source>
        <translation>%1; downloads paused, continuing in %2 s</translation>
    </message>
    <message>
        <source>已完成 %1/%2 · 失败 %3 · %4 MB/s</source>
        <translation>Done %1/%2 · failed %3 · %4 MB/s</translation>
    </message>
    <message>
        <source>下载失败的歌曲：</source>
        <translation>Songs that failed:</translation>
    </message>
    <message>
        <source>……另有 %1 首正在下载</source>
        <translation>…and %1 more downloading</translation>
    </message>
    <message>
        <source>已存在：%1</source>
        <translation>Already there: %1</translation>
    </message>
    <message>
        <source>下载完成：%1</source>
        <translation>Downloaded: %1</translation>
    </message>
    <message>
        <source>代理 %1@%2 的密码：</source>
        <translation>Password of the proxy %1@%2: </translation>
    </message>
    <message>
        <source>代理需要密码：请设置环境变量 TIVREL_PROXY_PASSWORD，或在窗口里保存代理密码</source>
        <translation>The proxy needs a password: set the environment variable TIVREL_PROXY_PASSWORD, or save the proxy password in the window</translation>
    </message>
    <message>
        <source>代理需要密码：请设置环境变量 TIVREL_PROXY_PASSWORD，或在窗口里保存代理密码（%1）</source>
        <translation>The proxy needs a password: set the environment variable TIVREL_PROXY_PASSWORD, or save the proxy password in the window (%1)</translation>
    </message>
    <message>
        <source>设置里的代理无法使用：%1</source>
        <translation>The proxy of the settings cannot be used: %1</translation>
    </message>
    <message>
        <source>使用窗口保存的登录信息（%1）</source>
        <translation>Using the sign-in details saved in the window (%1)</translation>
    </message>
    <message>
        <source>窗口保存的登录信息无法使用（%1），不带登录信息继续</source>
        <translation>The sign-in details saved in the window cannot be used (%1); going on without them</translation>
    </message>
    <message>
        <source>--cookies：%1</source>
        <translation>--cookies: %1</translation>
    </message>
    <message>
        <source>使用登录信息（%1）</source>
        <translation>Using the sign-in details (%1)</translation>
    </message>
    <message>
        <source>保存到：%1</source>
        <translation>Saving to: %1</translation>
    </message>
    <message>
        <source>请求 %1 %2 → %3</source>
        <translation>Request %1 %2 → %3</translation>
    </message>
    <message>
        <source>请求 %1 %2 → 没有回答（%3）</source>
        <translation>Request %1 %2 → no answer (%3)</translation>
    </message>
    <message>
        <source>无法写日志：%1</source>
        <translation>The log cannot be written: %1</translation>
    </message>
    <message>
        <source>设置文件：%1</source>
        <translation>Settings file: %1</translation>
    </message>
    <message>
        <source>已把 %1 个无法使用的回答保存到 %2（另有 %3 个超过上限未保存）</source>
        <translation>Saved %1 unusable answers in %2 (%3 more were over the limit and not saved)</translation>
    </message>
    <message>
        <source>已把 %1 个无法使用的回答保存到 %2</source>
        <translation>Saved %1 unusable answers in %2</translation>
    </message>
    <message>
        <source>--keep-answers：%1</source>
        <translation>--keep-answers: %1</translation>
    </message>
    <message>
        <source>  %1  %2 MB/s  第 %3 次</source>
        <translation>  %1  %2 MB/s  try %3</translation>
    </message>
    <message>
        <source>  %1：%2</source>
        <translation>  %1: %2</translation>
    </message>
    <message>
        <source>--output 后面要跟一个文件夹。</source>
        <translation>--output needs a folder after it.</translation>
    </message>
    <message>
        <source>--jobs 要在 1 到 10 之间：%1。</source>
        <translation>--jobs must be between 1 and 10: %1.</translation>
    </message>
    <message>
        <source>--pattern 只能是“歌名”或“歌手 - 歌名”：%1。</source>
        <translation>--pattern takes title or singer-title: %1.</translation>
    </message>
    <message>
        <source>--quality 只能是 standard、high 或 lossless：%1。</source>
        <translation>--quality takes standard, high or lossless: %1.</translation>
    </message>
    <message>
        <source>--proxy：%1。</source>
        <translation>--proxy: %1.</translation>
    </message>
    <message>
        <source>--cookies 后面要跟一个文件。</source>
        <translation>--cookies needs a file after it.</translation>
    </message>
    <message>
        <source>--keep-answers 后面要跟一个文件夹。</source>
        <translation>--keep-answers needs a folder after it.</translation>
    </message>
    <message>
        <source>多余的参数：%1。</source>
        <translation>Unexpected argument: %1.</translation>
    </message>
    <message>
        <source>--%1 只用于 list。</source>
        <translation>--%1 is for list only.</translation>
    </message>
    <message>
        <source>--%1 只用于 download。</source>
        <translation>--%1 is for download only.</translation>
    </message>
    <message>
        <source>--%1 只用于 list 和 download；窗口里的代理在“配置”中设置。</source>
        <translation>--%1 is for list and download only; the window&apos;s proxy is set in its “Settings:” box.</translation>
    </message>
    <message>
        <source>--%1 只用于 list 和 download。</source>
        <translation>--%1 is for list and download only.</translation>
    </message>
    <message>
        <source>%1 后面要跟歌单分享链接。</source>
        <translation>%1 needs a playlist share link after it.</translation>
    </message>
    <message>
        <source>--quiet 和 --verbose 只能选一个。</source>
        <translation>Choose either --quiet or --verbose, not both.</translation>
    </message>
    <message>
        <source>显示这份说明后退出。</source>
        <translation>Show this help and exit.</translation>
    </message>
    <message>
        <source>显示版本后退出。</source>
        <translation>Show the version and exit.</translation>
    </message>
    <message>
        <source>便携方式：设置、日志和歌曲都放在程序旁边。</source>
        <translation>Portable mode: settings, logs and songs are kept beside the program.</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>folder</translation>
    </message>
    <message>
        <source>设置、日志和歌曲都放在这个文件夹里，布局同便携方式。</source>
        <translation>Keep settings, logs and songs in this folder, laid out as in portable mode.</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>language</translation>
    </message>
    <message>
        <source>界面语言：zh（中文）或 en（English），不设则用保存的选择或系统的语言。</source>
        <translation>Interface language: zh (Chinese) or en (English); without it, the saved choice or the system&apos;s language.</translation>
    </message>
    <message>
        <source>list：输出一个 JSON 数组；download：每首歌的结果一行 JSON，最后一行是汇总，写到标准输出。</source>
        <translation>[list] Print one JSON array. [download] One line of JSON per song&apos;s outcome and a summary as the last line, on standard output.</translation>
    </message>
    <message>
        <source>输出一个 JSON 数组。</source>
        <translation>Print one JSON array.</translation>
    </message>
    <message>
        <source>每首歌的结果一行 JSON，最后一行是汇总，写到标准输出。</source>
        <translation>One line of JSON per song&apos;s outcome and a summary as the last line, on standard output.</translation>
    </message>
    <message>
        <source>只显示失败和最后的汇总。</source>
        <translation>Show only the failures and the summary at the end.</translation>
    </message>
    <message>
        <source>另把每个请求的地址（令牌、签名等已遮住）和状态写到标准错误。</source>
        <translation>Also write each request&apos;s address (tokens, signatures and the like masked) and status to standard error.</translation>
    </message>
    <message>
        <source>歌曲保存到这个文件夹。</source>
        <translation>Save the songs in this folder.</translation>
    </message>
    <message>
        <source>数目</source>
        <translation>number</translation>
    </message>
    <message>
        <source>同时下载的歌曲数，1 到 10，默认 %1。</source>
        <translation>Songs downloaded at once, 1 to 10, default %1.</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>pattern</translation>
    </message>
    <message>
        <source>文件名格式，“歌名”或“歌手 - 歌名”。</source>
        <translation>File name pattern: title or singer-title.</translation>
    </message>
    <message>
        <source>跳过已下载的歌曲。</source>
        <translation>Skip the songs already downloaded.</translation>
    </message>
    <message>
        <source>不写标签和封面。</source>
        <translation>Write no tags and no cover.</translation>
    </message>
    <message>
        <source>把歌词另存为 .lrc 文件。</source>
        <translation>Also save the lyrics as .lrc files.</translation>
    </message>
    <message>
        <source>音质</source>
        <translation>quality</translation>
    </message>
    <message>
        <source>音质，standard（标准，默认）、high（高品）或 lossless（无损，FLAC）；服务不给时存低一档的。</source>
        <translation>Quality: standard (the default), high or lossless (FLAC); where the service does not give it, the next lower one is saved.</translation>
    </message>
    <message>
        <source>不写歌单的 .m3u8 播放列表。</source>
        <translation>Write no .m3u8 playlist file for the playlist.</translation>
    </message>
    <message>
        <source>在终端上也不显示正在下载的歌曲和进度。</source>
        <translation>Do not show the running songs and their progress, even on a terminal.</translation>
    </message>
    <message>
        <source>代理</source>
        <translation>proxy</translation>
    </message>
    <message>
        <source>经这个 HTTP 代理连接，写成 http://主机:端口；空值表示不用代理。</source>
        <translation>Connect through this HTTP proxy, written as http://host:port; an empty value means no proxy.</translation>
    </message>
    <message>
        <source>用户</source>
        <translation>user</translation>
    </message>
    <message>
        <source>代理的用户名；密码取自环境变量 TIVREL_PROXY_PASSWORD、系统密钥服务或终端上的提问。</source>
        <translation>The proxy&apos;s user name; the password comes from the environment variable TIVREL_PROXY_PASSWORD, the system&apos;s key service or a question on the terminal.</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>file</translation>
    </message>
    <message>
        <source>使用这个文件里你自己的登录信息（浏览器导出的 cookies.txt，或复制的 Cookie 请求头）；不给时使用窗口里保存的。</source>
        <translation>Use your own sign-in details from this file (a cookies.txt exported by a browser, or a copied Cookie request header); without it, those saved in the window.</translation>
    </message>
    <message>
        <source>把服务无法使用的回答保存到这个文件夹，可附在问题报告里（登录信息已遮盖）。</source>
        <translation>Save the service&apos;s answers that could not be used in this folder, to attach to a problem report (sign-in details masked).</translation>
    </message>
    <message>
        <source>列出正在使用的服务地址及其来源（设置文件的“服务”一节或内置值）。</source>
        <translation>List the service addresses in use and where each comes from (the settings file or the built-in value).</translation>
    </message>
    <message>
        <source>list、download：</source>
        <translation>[list, download] </translation>
    </message>
    <message>
        <source>download：</source>
        <translation>[download] </translation>
    </message>
    <message>
        <source>列出歌单里的歌曲：序号、歌名、歌手、时长、hash，以制表符分隔。</source>
        <translation>List the playlist&apos;s songs: index, title, singer, duration, hash, separated by tabs.</translation>
    </message>
    <message>
        <source>下载歌单里的全部歌曲；没有给出的选项用窗口里保存的设置。</source>
        <translation>Download all songs of the playlist; options not given take the settings saved in the window.</translation>
    </message>
    <message>
        <source>退出码：0 全部成功，1 有歌曲失败，2 用法有误或歌单打不开，130/143 被中断。</source>
        <translation>Exit codes: 0 all saved, 1 some songs failed, 2 wrong usage or the playlist cannot be opened, 130/143 interrupted.</translation>
    </message>
    <message>
        <source>用法：%1 %2 &lt;链接&gt; [选项]</source>
        <translation>Usage: %1 %2 &lt;link&gt; [options]</translation>
    </message>
    <message>
        <source>&lt;链接&gt; 是歌单的分享链接，或含有它的分享消息。</source>
        <translation>&lt;link&gt; is the playlist&apos;s share link, or a share message holding it.</translation>
    </message>
    <message>
        <source>选项：</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>退出码：0 成功，2 用法有误或歌单打不开，130/143 被中断。</source>
        <translation>Exit codes: 0 success, 2 wrong usage or the playlist cannot be opened, 130/143 interrupted.</translation>
    </message>
    <message>
        <source>不认识的选项：%1。（%2）</source>
        <translation>Unknown option: %1. (%2)</translation>
    </message>
    <message>
        <source>命令行有误。（%1）</source>
        <translation>The command line is wrong. (%1)</translation>
    </message>
    <message>
        <source>--print-service 不与 list、download 同用。</source>
        <translation>--print-service cannot be used with list or download.</translation>
    </message>
    <message>
        <source>--lang 只能是 zh 或 en：%1。</source>
        <translation>--lang takes zh or en: %1.</translation>
    </message>
    <message>
        <source>--data-dir 后面要跟一个文件夹。</source>
        <translation>--data-dir needs a folder after it.</translation>
    </message>
    <message>
        <source>用法：%1 [选项] [list|download &lt;链接&gt;]</source>
        <translation>Usage: %1 [options] [list|download &lt;link&gt;]</translation>
    </message>
    <message>
        <source>Tivrel工具：贴入酷狗音乐的歌单分享链接，列出歌单里的歌曲，再把它们下载为 MP3 文件。</source>
        <translation>Tivrel工具: paste a KuGou Music playlist share link to list the playlist&apos;s songs, then download them as MP3 files.</translation>
    </message>
    <message>
        <source>不开窗口的用法：</source>
        <translation>Without a window:</translation>
    </message>
    <message>
        <source>%1 list &lt;链接&gt; [--json] [-q|--verbose] [--proxy &lt;代理&gt;] [--proxy-user &lt;用户&gt;]</source>
        <translation>%1 list &lt;link&gt; [--json] [-q|--verbose] [--proxy &lt;proxy&gt;] [--proxy-user &lt;user&gt;]</translation>
    </message>
    <message>
        <source>%1 download &lt;链接&gt; [--output &lt;文件夹&gt;] [--jobs &lt;数目&gt;] [--pattern &lt;格式&gt;] [--skip-existing]
      [--no-tags] [--lyrics] [--quality &lt;音质&gt;] [--no-playlist] [--json] [-q|--verbose] [--no-progress]
      [--proxy &lt;代理&gt;] [--proxy-user &lt;用户&gt;]</source>
        <translation>%1 download &lt;link&gt; [--output &lt;folder&gt;] [--jobs &lt;number&gt;] [--pattern &lt;pattern&gt;] [--skip-existing]
      [--no-tags] [--lyrics] [--quality &lt;quality&gt;] [--no-playlist] [--json] [-q|--verbose] [--no-progress]
      [--proxy &lt;proxy&gt;] [--proxy-user &lt;user&gt;]</translation>
    </message>
    <message>
        <source>%1 list --help、%1 download --help 只列出各自的选项。</source>
        <translation>%1 list --help and %1 download --help list only their own options.</translation>
    </message>
    <message>
        <source>用法见 %1 --help</source>
        <translation>For the usage, see %1 --help</translation>
    </message>
    <message>
        <source>%1 = %2（设置文件“%3”一节）</source>
        <translation>%1 = %2 (the settings file&apos;s section “%3”)</translation>
    </message>
    <message>
        <source>%1 = %2（内置值）</source>
        <translation>%1 = %2 (built in)</translation>
    </message>
    <message>
        <source>%1 = %2（内置值；设置文件中的值无效：%3）</source>
        <translation>%1 = %2 (built in; the settings file&apos;s value is not valid: %3)</translation>
    </message>
</context>
<context>
    <name>Message</name>
    <message>
        <source>等待下载</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>下载中</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>已存在</source>
        <translation>Already there</translation>
    </message>
    <message>
        <source>下载完成</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>下载失败,稍后重试</source>
        <translation>Failed, will try again</translation>
    </message>
    <message>
        <source>下载失败：%1</source>
        <translation>Download failed: %1</translation>
    </message>
    <message>
        <source>下载中 %1%</source>
        <translation>Downloading %1%</translation>
    </message>
    <message>
        <source>下载中 %1</source>
        <translation>Downloading %1</translation>
    </message>
    <message>
        <source>%1 秒后第 %2 次重试</source>
        <translation>Try %2 in %1 s</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>下载失败：%1（%2）</source>
        <extracomment>%1 stays as it is: the song&apos;s name</extracomment>
        <translation>Download failed: %1 (%2)</translation>
    </message>
    <message>
        <source>磁盘空间不足，已暂停下载；腾出空间后自动继续</source>
        <translation>The disk is full, downloads are paused; they continue once space is freed</translation>
    </message>
    <message>
        <source>网络已断开，恢复后自动继续</source>
        <translation>The network is down; downloads continue once it is back</translation>
    </message>
    <message>
        <source>播放列表无法保存：%1（%2）</source>
        <translation>The playlist file could not be saved: %1 (%2)</translation>
    </message>
    <message>
        <source>暂停结束，继续下载</source>
        <translation>Pause over, downloads continue</translation>
    </message>
    <message>
        <source>%1，下载暂停 %2 秒后自动继续</source>
        <translation>%1; downloads paused, continuing in %2 s</translation>
    </message>
    <message>
        <source>全部下载完成</source>
        <translation>All songs downloaded</translation>
    </message>
    <message>
        <source>下载结束：成功 %1 首，失败 %2 首</source>
        <translation>Downloads ended: %1 saved, %2 failed</translation>
    </message>
    <message>
        <source>服务要求安全验证（%1）</source>
        <translation>The service asks for a security check (%1)</translation>
    </message>
    <message>
        <source>服务拒绝了这个请求（20010）</source>
        <translation>The service refused this request (20010)</translation>
    </message>
    <message>
        <source>无法连接服务器（%1）</source>
        <translation>Cannot connect to the server (%1)</translation>
    </message>
    <message>
        <source>保存目录所在磁盘空间不足（%1）</source>
        <translation>The save folder&apos;s disk is full (%1)</translation>
    </message>
    <message>
        <source>保存目录不能写入（%1）</source>
        <translation>The save folder cannot be written to (%1)</translation>
    </message>
    <message>
        <source>歌单列表无法读取</source>
        <translation>The playlist&apos;s list could not be read</translation>
    </message>
    <message>
        <source>歌单打开失败：%1</source>
        <translation>The playlist could not be opened: %1</translation>
    </message>
    <message>
        <source>链接为空</source>
        <translation>The link is empty; paste a playlist&apos;s share link</translation>
    </message>
    <message>
        <source>不是有效的链接</source>
        <translation>Not a valid link; paste a playlist&apos;s share link</translation>
    </message>
    <message>
        <source>服务器返回 %1</source>
        <translation>The server answered %1</translation>
    </message>
    <message>
        <source>页面无法读取（%1）</source>
        <translation>The page could not be read (%1)</translation>
    </message>
    <message>
        <source>页面中没有找到歌曲</source>
        <translation>No songs were found on the page</translation>
    </message>
    <message>
        <source>有 %1 条歌曲记录无法读取，已跳过</source>
        <translation>%1 song records could not be read and were skipped</translation>
    </message>
    <message>
        <source>歌单：%1</source>
        <extracomment>%1 stays as it is: the playlist&apos;s name</extracomment>
        <translation>Playlist: %1</translation>
    </message>
    <message>
        <source>歌单共 %1 首，只读到 %2 首：%3</source>
        <translation>The playlist has %1 songs, only %2 were read: %3</translation>
    </message>
    <message>
        <source>歌单列表读取失败：%1</source>
        <translation>The playlist&apos;s list could not be read: %1</translation>
    </message>
    <message>
        <source>页面只列出前 %1 首，歌单可能更长</source>
        <translation>The page lists only the first %1 songs; the playlist may be longer</translation>
    </message>
    <message>
        <source>总计曲目：%1 首</source>
        <translation>Songs in total: %1</translation>
    </message>
    <message>
        <source>歌单列表无法读取（%1）</source>
        <translation>The playlist&apos;s list could not be read (%1)</translation>
    </message>
    <message>
        <source>服务提示请求过于频繁（HTTP 429）</source>
        <translation>The service says there are too many requests (HTTP 429)</translation>
    </message>
    <message>
        <source>无法读取收到的文件（%1）</source>
        <translation>The received file could not be read (%1)</translation>
    </message>
    <message>
        <source>收到的音频无法读取，无法写入标签</source>
        <translation>The received audio could not be read; no tags could be written</translation>
    </message>
    <message>
        <source>无法写入标签（%1）</source>
        <translation>The tags could not be written (%1)</translation>
    </message>
    <message>
        <source>无法创建文件（%1）</source>
        <translation>The file could not be created (%1)</translation>
    </message>
    <message>
        <source>无法写入文件（%1）</source>
        <translation>The file could not be written (%1)</translation>
    </message>
    <message>
        <source>网络错误（%1）</source>
        <translation>Network error (%1)</translation>
    </message>
    <message>
        <source>已停止：成功 %1 首，失败 %2 首，未下载 %3 首</source>
        <translation>Stopped: %1 saved, %2 failed, %3 not downloaded</translation>
    </message>
    <message>
        <source>播放地址不是网址（%1）</source>
        <translation>The play address is not a web address (%1)</translation>
    </message>
    <message>
        <source>需要付费</source>
        <translation>Paid song</translation>
    </message>
    <message>
        <source>服务只给出试听片段，可能需要会员</source>
        <translation>The service gives only a preview clip; a membership may be needed</translation>
    </message>
    <message>
        <source>服务没有给出播放地址，可能需要会员或已下架</source>
        <translation>The service gave no play address; a membership may be needed or the song was taken down</translation>
    </message>
    <message>
        <source>%1 次都没有拿到播放地址（%2）</source>
        <translation>No play address in %1 tries (%2)</translation>
    </message>
    <message>
        <source>歌名和 hash 都无法用作文件名</source>
        <translation>Neither the song&apos;s name nor its hash can be used as a file name</translation>
    </message>
    <message>
        <source>没有设置保存文件夹</source>
        <translation>No save folder is set; choose one in the settings</translation>
    </message>
    <message>
        <source>音频请求失败：HTTP %1 %2</source>
        <translation>The audio request failed: HTTP %1 %2</translation>
    </message>
    <message>
        <source>无法打开所在文件夹：%1，请在文件管理器中手动打开</source>
        <translation>The containing folder could not be opened: %1; open it in the file manager</translation>
    </message>
    <message>
        <source>保存的登录信息无法使用（%1），请重新设置“使用我的登录信息”</source>
        <translation>The saved sign-in details cannot be used (%1); set “Use my sign-in details” again</translation>
    </message>
    <message>
        <source>请粘贴 Cookie 请求头，或选择 Cookie 文件</source>
        <translation>Paste a Cookie request header, or choose a cookie file</translation>
    </message>
    <message>
        <source>已使用你的登录信息（%1）</source>
        <translation>Your sign-in details are in use (%1)</translation>
    </message>
    <message>
        <source>不再使用你的登录信息，已从系统密钥服务中删除</source>
        <translation>Your sign-in details are no longer used and were deleted from the system&apos;s key service</translation>
    </message>
    <message>
        <source>没有可用的系统密钥服务，登录信息只在本次运行中使用，下次启动后请重新设置（%1）</source>
        <translation>No system key service is available: the sign-in details are used in this run only; set them again after the next start (%1)</translation>
    </message>
    <message>
        <source>诊断信息未能导出：%1，请换一个文件夹</source>
        <translation>The diagnostics could not be exported: %1; choose another folder</translation>
    </message>
    <message>
        <source>已导出诊断信息（%1 个服务无法使用的回答）到 %2，可附在问题报告里</source>
        <translation>Diagnostics exported (%1 unusable answers of the service) to %2; attach them to a problem report</translation>
    </message>
    <message>
        <source>拖入的内容中没有歌单链接，请拖入歌单的分享链接</source>
        <translation>What was dropped holds no playlist link; drop a playlist&apos;s share link</translation>
    </message>
    <message>
        <source>剪贴板中没有歌单链接，请先复制歌单的分享链接</source>
        <translation>The clipboard holds no playlist link; copy a playlist&apos;s share link first</translation>
    </message>
    <message>
        <source>下载进行中，结束后再获取歌单</source>
        <translation>A download is running; get the playlist once it has ended</translation>
    </message>
    <message>
        <source>无法打开保存目录：%1，请在文件管理器中手动打开</source>
        <translation>The save folder could not be opened: %1; open it in the file manager</translation>
    </message>
    <message>
        <source>没有可用的系统密钥服务，代理密码只在本次运行中保留，下次启动后请重新输入（%1）</source>
        <translation>No system secret store is available: the proxy password is kept for this session only; enter it again after the next start (%1)</translation>
    </message>
    <message>
        <source>无法打开 Cookie 文件 %1（%2）</source>
        <translation>Cannot open the cookie file %1 (%2)</translation>
    </message>
    <message>
        <source>Cookie 文件 %1 超过 16 MiB：请只导出酷狗的 Cookie</source>
        <translation>The cookie file %1 is larger than 16 MiB: export KuGou&apos;s cookies only</translation>
    </message>
    <message>
        <source>%1 个 Cookie，%2</source>
        <translation>%1 cookies, %2</translation>
    </message>
    <message>
        <source>%1 个 Cookie</source>
        <translation>%1 cookies</translation>
    </message>
    <message>
        <source>端口 %1 无效</source>
        <translation>Port %1 is not valid</translation>
    </message>
    <message>
        <source>无法创建保存目录：%1</source>
        <translation>Cannot create the save folder: %1</translation>
    </message>
    <message>
        <source>应写成 https://主机 或 http://主机:端口</source>
        <translation>write it as https://host or http://host:port</translation>
    </message>
    <message>
        <source>没有主机名</source>
        <translation>no host name</translation>
    </message>
    <message>
        <source>只能写协议、主机和端口</source>
        <translation>only a scheme, a host and a port are allowed</translation>
    </message>
    <message>
        <source>设置文件“%1”一节的 %2 无效（%3），使用内置地址 %4</source>
        <translation>%2 in section &quot;%1&quot; of the settings file is not valid (%3); using the built-in address %4</translation>
    </message>
    <message>
        <source>无法保存设置文件 &quot;%1&quot;。请确认这个文件夹可以写入，或者用 --data-dir 选项另选一个可以写入的文件夹。</source>
        <translation>Cannot save the settings file &quot;%1&quot;. Make sure its folder can be written to, or choose a folder that can with the --data-dir option.</translation>
    </message>
    <message>
        <source>无法保存设置文件 &quot;%1&quot;。请确认这个文件夹可以写入，或者用 --data-dir 选项另选一个可以写入的文件夹。（%2）</source>
        <translation>Cannot save the settings file &quot;%1&quot;. Make sure its folder can be written to, or choose a folder that can with the --data-dir option. (%2)</translation>
    </message>
    <message>
        <source>无法创建指定的日志文件 &quot;%1&quot;。程序照常工作，只是这次不写日志；请确认这个文件夹可以写入，或者用 --data-dir 选项另选一个可以写入的文件夹。</source>
        <translation>Cannot create the log file &quot;%1&quot;. The program works as usual but writes no log this time; make sure its folder can be written to, or choose a folder that can with the --data-dir option.</translation>
    </message>
    <message>
        <source>错误1</source>
        <translation>Error 1</translation>
    </message>
    <message>
        <source>页面中没有找到歌曲，歌单列表也没有读到（%1）</source>
        <translation>No songs found on the page, and the playlist&apos;s list could not be read either (%1)</translation>
    </message>
    <message>
        <source>歌单在读取途中变了（共 %1 首变为 %2 首）</source>
        <translation>the playlist changed while it was read (%1 songs became %2)</translation>
    </message>
    <message>
        <source>歌单在读取途中变了（版本 %1 变为 %2）</source>
        <translation>the playlist changed while it was read (version %1 became %2)</translation>
    </message>
    <message>
        <source>第 %1 页没有歌曲</source>
        <translation>page %1 has no songs</translation>
    </message>
    <message>
        <source>第 %1 页与上一页相同</source>
        <translation>page %1 is the same as the one before</translation>
    </message>
    <message>
        <source>最多读取 %1 页</source>
        <translation>at most %1 pages are read</translation>
    </message>
    <message>
        <source>应有 7 个以 Tab 分隔的字段，实有 %1 个</source>
        <translation>7 tab-separated fields expected, %1 found</translation>
    </message>
    <message>
        <source>没有域名</source>
        <translation>no domain</translation>
    </message>
    <message>
        <source>第 2 个字段应为 TRUE 或 FALSE</source>
        <translation>the 2nd field must be TRUE or FALSE</translation>
    </message>
    <message>
        <source>路径应以 / 开头</source>
        <translation>the path must begin with /</translation>
    </message>
    <message>
        <source>第 4 个字段应为 TRUE 或 FALSE</source>
        <translation>the 4th field must be TRUE or FALSE</translation>
    </message>
    <message>
        <source>过期时间应为数字</source>
        <translation>the expiry must be a number</translation>
    </message>
    <message>
        <source>Cookie 名称无效</source>
        <translation>the cookie&apos;s name is not valid</translation>
    </message>
    <message>
        <source>Cookie 的值含有不允许的字符</source>
        <translation>the cookie&apos;s value holds characters that are not allowed</translation>
    </message>
    <message>
        <source>已忽略 %1 个其他网站的 Cookie</source>
        <translation>%1 cookies of other sites ignored</translation>
    </message>
    <message>
        <source>Cookie 文件第 %1 行无法读取（%2），文件中的 Cookie 都没有使用：请从浏览器重新导出</source>
        <translation>Line %1 of the cookie file cannot be read (%2), so none of its cookies were used: export them from the browser again</translation>
    </message>
    <message>
        <source>Cookie 文件中没有酷狗的 Cookie（%1）：请在登录酷狗的浏览器中导出</source>
        <translation>The cookie file holds no KuGou cookies (%1): export them from a browser signed in to KuGou</translation>
    </message>
    <message>
        <source>Cookie 文件中没有 Cookie：请在登录酷狗的浏览器中导出</source>
        <translation>The cookie file holds no cookies: export them from a browser signed in to KuGou</translation>
    </message>
    <message>
        <source>粘贴的 Cookie 第 %1 项无法读取（应为 名称=值，以分号分隔）：请重新复制请求的 Cookie 头</source>
        <translation>Item %1 of the pasted cookies cannot be read (name=value, separated by semicolons, expected): copy the request&apos;s Cookie header again</translation>
    </message>
    <message>
        <source>粘贴的内容中没有 Cookie：请复制酷狗请求的 Cookie 头</source>
        <translation>What was pasted holds no cookies: copy the Cookie header of a request to KuGou</translation>
    </message>
    <message>
        <source>歌单里没有歌曲</source>
        <translation>The playlist holds no songs</translation>
    </message>
    <message>
        <source>无法写入 %1（%2）</source>
        <translation>%1 cannot be written (%2)</translation>
    </message>
    <message>
        <source>无法创建文件夹 %1</source>
        <translation>The folder %1 cannot be created</translation>
    </message>
    <message>
        <source>「%1」%2</source>
        <extracomment>%1 stays as it is: the song&apos;s name</extracomment>
        <translation>“%1”: %2</translation>
    </message>
    <message>
        <source>移动端接口</source>
        <translation>the mobile interface</translation>
    </message>
    <message>
        <source>代理主机为空</source>
        <translation>The proxy host is empty</translation>
    </message>
    <message>
        <source>代理主机“%1”不是有效的主机名或 IP 地址，请只填写主机名（不带 http:// 和端口）</source>
        <translation>The proxy host “%1” is no valid host name or IP address; enter the host name alone (without http:// and the port)</translation>
    </message>
    <message>
        <source>代理地址“%1”无效，请写成 http://主机:端口</source>
        <translation>The proxy address “%1” is not valid; write it as http://host:port</translation>
    </message>
    <message>
        <source>只支持 HTTP 代理，请写成 http://主机:端口</source>
        <translation>Only HTTP proxies are supported; write it as http://host:port</translation>
    </message>
    <message>
        <source>代理地址里不能带用户名或密码：用户名请用 --proxy-user 给出，密码请放在环境变量 TIVREL_PROXY_PASSWORD 中</source>
        <translation>The proxy address cannot hold a user name or password: give the user name with --proxy-user and put the password in the environment variable TIVREL_PROXY_PASSWORD</translation>
    </message>
    <message>
        <source>代理地址缺少端口，请写成 http://主机:端口</source>
        <translation>The proxy address has no port; write it as http://host:port</translation>
    </message>
    <message>
        <source>代理地址只能有主机和端口，请写成 http://主机:端口</source>
        <translation>The proxy address can only hold a host and a port; write it as http://host:port</translation>
    </message>
    <message>
        <source>无损不可用，已保存高品音质</source>
        <translation>Lossless not available, saved at high quality</translation>
    </message>
    <message>
        <source>无损不可用，已保存标准音质</source>
        <translation>Lossless not available, saved at standard quality</translation>
    </message>
    <message>
        <source>高品不可用，已保存标准音质</source>
        <translation>High quality not available, saved at standard quality</translation>
    </message>
    <message>
        <source>歌曲数据</source>
        <translation>the song data</translation>
    </message>
    <message>
        <source>没有拿到播放地址（%1；%2：%3）（可在设置中使用你的登录信息）</source>
        <translation>No play address was given (%1; %2: %3); you can use your sign-in details in the settings</translation>
    </message>
    <message>
        <source>没有拿到播放地址（%1；%2：%3）</source>
        <translation>No play address was given (%1; %2: %3)</translation>
    </message>
    <message>
        <source>没有拿到播放地址（%1）（可在设置中使用你的登录信息）</source>
        <translation>No play address was given (%1); you can use your sign-in details in the settings</translation>
    </message>
    <message>
        <source>没有拿到播放地址（%1）</source>
        <translation>No play address was given (%1)</translation>
    </message>
    <message>
        <source>%1接口拒绝</source>
        <translation>%1 interface refused</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>refused</translation>
    </message>
    <message>
        <source>歌单列表</source>
        <translation>the playlist&apos;s list</translation>
    </message>
    <message>
        <source>连续 %1 次下载失败</source>
        <translation>%1 downloads failed in a row</translation>
    </message>
    <message>
        <source>「%1」是另一首歌的文件，不会被替换；「%2」没有别的文件名可用</source>
        <extracomment>%1 stays as it is, %2 stays as it is: a file&apos;s and a song&apos;s names</extracomment>
        <translation>&quot;%1&quot; is another song&apos;s file and is not replaced; &quot;%2&quot; has no other file name left</translation>
    </message>
    <message>
        <source>「%1」是另一首歌的文件，不会被替换；「%2」改存为「%3」</source>
        <extracomment>%1 stays as it is, %2 stays as it is, %3 stays as it is: file and song names</extracomment>
        <translation>&quot;%1&quot; is another song&apos;s file and is not replaced; &quot;%2&quot; is saved as &quot;%3&quot;</translation>
    </message>
    <message>
        <source>错误码 %1</source>
        <translation>error code %1</translation>
    </message>
    <message>
        <source>歌单列表请求被拒绝（errcode %1）</source>
        <translation>The playlist&apos;s list request was refused (errcode %1)</translation>
    </message>
    <message>
        <source>歌单列表请求被拒绝（status %1）</source>
        <translation>The playlist&apos;s list request was refused (status %1)</translation>
    </message>
    <message>
        <source>服务提示请求过于频繁（%1）</source>
        <translation>The service says there are too many requests (%1)</translation>
    </message>
    <message>
        <source>不是 MP3 音频</source>
        <translation>not MP3 audio</translation>
    </message>
    <message>
        <source>TagLib 无法保存标签</source>
        <translation>TagLib cannot save the tags</translation>
    </message>
    <message>
        <source>歌单歌曲列表</source>
        <translation>the playlist&apos;s song list</translation>
    </message>
    <message>
        <source>收到的音频只有 %1 秒，歌单中的歌长 %2 秒：只是试听片段，可能需要会员</source>
        <translation>The audio received is %1 s long and the song %2 s: only a preview clip, a membership may be needed</translation>
    </message>
    <message>
        <source>收到的音频无法解压（%1：%2）</source>
        <translation>The audio received cannot be decompressed (%1: %2)</translation>
    </message>
    <message>
        <source>收到的不是音频（%1，开头：%2）</source>
        <translation>What was received is not audio (%1, beginning: %2)</translation>
    </message>
    <message>
        <source>无法保存文件（%1）</source>
        <translation>Cannot save the file (%1)</translation>
    </message>
    <message>
        <source>解压后的内容超过 %1，已放弃；请检查链接是否正确（decompressed body larger than %2）</source>
        <translation>The decompressed content is larger than %2 and was dropped; check that the link is right</translation>
    </message>
    <message>
        <source>%1 字节</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>已停止（request cancelled）</source>
        <translation>Stopped (request cancelled)</translation>
    </message>
    <message>
        <source>服务器的回应超过 %1，已放弃；请检查链接是否正确（response larger than %2）</source>
        <translation>The server&apos;s answer is larger than %2 and was dropped; check that the link is right</translation>
    </message>
    <message>
        <source>回应超过 %1，已放弃（response larger than %2）</source>
        <translation>The answer is larger than %2 and was dropped</translation>
    </message>
    <message>
        <source>下载的内容超过 %1，已放弃；请检查链接是否指向歌曲文件（download larger than %2）</source>
        <translation>The download is larger than %2 and was dropped; check that the link points to a song file</translation>
    </message>
    <message>
        <source>无法写入文件：%1；请检查保存目录所在磁盘的空间和写入权限（cannot write the output）</source>
        <translation>Cannot write the file: %1; check the free space and the write permission of the save folder&apos;s disk</translation>
    </message>
    <message>
        <source>服务器没有从中断处接着发送（HTTP %1, not the rest asked for）</source>
        <translation>The server did not go on from where the transfer broke off (HTTP %1)</translation>
    </message>
    <message>
        <source>歌单：歌单</source>
        <translation>Playlist: (no name)</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>界面语言：</source>
        <translation>Interface language:</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Follow the system</translation>
    </message>
    <message>
        <source>重新启动后生效</source>
        <translation>Takes effect at the next start</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>音质：</source>
        <translation>Quality:</translation>
    </message>
    <message>
        <source>标准</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>高品</source>
        <translation>High (320 kbit/s)</translation>
    </message>
    <message>
        <source>无损</source>
        <translation>Lossless (FLAC)</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>已完成 %1/%2 · 失败 %3 · %4 MB/s</source>
        <translation>Done %1/%2 · failed %3 · %4 MB/s</translation>
    </message>
    <message>
        <source>%1，%2 秒后自动继续</source>
        <translation>%1; continuing in %2 s</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>重试失败的歌曲</source>
        <translation>Retry the failed songs</translation>
    </message>
    <message>
        <source>配置：</source>
        <translation>Settings:</translation>
    </message>
    <message>
        <source>歌单地址：</source>
        <translation>Playlist link:</translation>
    </message>
    <message>
        <source>获取歌单</source>
        <translation>Get playlist</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Start download</translation>
    </message>
    <message>
        <source>保存目录：</source>
        <translation>Save folder:</translation>
    </message>
    <message>
        <source>更改…</source>
        <translation>Change…</translation>
    </message>
    <message>
        <source>设置…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>导出诊断信息</source>
        <translation>Export diagnostics</translation>
    </message>
    <message>
        <source>把上次获取歌单以来服务无法使用的回答保存到一个文件夹，可附在问题报告里（登录信息已遮盖）</source>
        <translation>Saves the service&apos;s unusable answers since the last playlist fetch to a folder, to attach to a problem report (sign-in details are masked)</translation>
    </message>
    <message>
        <source>跳过已下载的歌曲</source>
        <translation>Skip songs already downloaded</translation>
    </message>
    <message>
        <source>歌名</source>
        <translation>Song name</translation>
    </message>
    <message>
        <source>歌手 - 歌名</source>
        <translation>Singer - Song name</translation>
    </message>
    <message>
        <source>文件名：</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>写入标签和封面</source>
        <translation>Write tags and cover</translation>
    </message>
    <message>
        <source>保存歌词文件</source>
        <translation>Save lyrics files</translation>
    </message>
    <message>
        <source>保存播放列表</source>
        <translation>Save a playlist file</translation>
    </message>
    <message>
        <source>不使用</source>
        <translation>Not used</translation>
    </message>
    <message>
        <source>HTTP 代理：</source>
        <translation>HTTP proxy:</translation>
    </message>
    <message>
        <source>端口：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>无需登录</source>
        <translation>No sign-in needed</translation>
    </message>
    <message>
        <source>用户：</source>
        <translation>User:</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>使用我的登录信息</source>
        <translation>Use my sign-in details</translation>
    </message>
    <message>
        <source>歌单信息：</source>
        <translation>Playlist:</translation>
    </message>
    <message>
        <source>停止下载</source>
        <translation>Stop download</translation>
    </message>
    <message>
        <source>打开保存目录</source>
        <translation>Open save folder</translation>
    </message>
    <message>
        <source>下载地址：</source>
        <translation>Messages:</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>歌手</source>
        <translation>Singer</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Remark</translation>
    </message>
    <message>
        <source>诊断</source>
        <translation>Diagnostics</translation>
    </message>
    <message>
        <source>复制错误信息</source>
        <translation>Copy the error message</translation>
    </message>
    <message>
        <source>复制歌名</source>
        <translation>Copy the song name</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open the containing folder</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>常规</source>
        <translation>General</translation>
    </message>
    <message>
        <source>留意剪贴板中的歌单链接</source>
        <translation>Watch the clipboard for playlist links</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>粘贴登录了酷狗的浏览器请求中的 Cookie 请求头，或选择浏览器扩展导出的 cookies.txt 文件。登录信息保存在系统的密钥服务中，只随酷狗自己的请求发送。</source>
        <translation>Paste the Cookie request header of a browser request signed in to KuGou, or choose a cookies.txt file a browser extension exported. The sign-in details are kept in the system&apos;s key service and sent only with KuGou&apos;s own requests.</translation>
    </message>
    <message>
        <source>Cookie 请求头：</source>
        <translation>Cookie request header:</translation>
    </message>
    <message>
        <source>选择 Cookie 文件…</source>
        <translation>Choose a cookie file…</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>选择 Cookie 文件</source>
        <translation>Choose a cookie file</translation>
    </message>
    <message>
        <source>Cookie 文件 (*.txt);;所有文件 (*)</source>
        <translation>Cookie files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>使用你在浏览器中登录酷狗的信息（Cookie）</source>
        <translation>Use the details you signed in to KuGou with in your browser (cookies)</translation>
    </message>
    <message>
        <source>正在使用你的登录信息（%1 个 Cookie）；取消勾选即删除</source>
        <translation>Your sign-in details are in use (%1 cookies); clear the box to delete them</translation>
    </message>
    <message>
        <source>选择保存诊断信息的文件夹</source>
        <translation>Choose a folder for the diagnostics</translation>
    </message>
    <message>
        <source>工作线程数：%1/%2</source>
        <translation>Threads: %1/%2</translation>
    </message>
    <message>
        <source>工作线程数：</source>
        <translation>Threads:</translation>
    </message>
    <message>
        <source>忽略</source>
        <translation>Ignore</translation>
    </message>
    <message>
        <source>剪贴板中有歌单链接：%1</source>
        <translation>Playlist link on the clipboard: %1</translation>
    </message>
    <message>
        <source>正在使用默认目录：%1</source>
        <translation>Using the default folder: %1</translation>
    </message>
    <message>
        <source>正在使用：%1</source>
        <translation>Using: %1</translation>
    </message>
    <message>
        <source>选择保存目录</source>
        <translation>Choose the save folder</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1分%2秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1天%2:%3:%4</source>
        <translation>%1d %2:%3:%4</translation>
    </message>
    <message>
        <source>运行时间：%1</source>
        <translation>Running: %1</translation>
    </message>
</context>
</TS>
