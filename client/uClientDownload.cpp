// TClient's download of a song: the song-data request and the audio fetch, the
// two steps DownloadSongWith takes. Every way a song can end is an outcome
// with a reason; nothing is refused by raising.
#include "client/uClient.h"

#include "client/AnswerKeeper.h"
#include "client/AudioCheck.h"
#include "client/FileNames.h"
#include "client/RunTypes.h"
#include "client/SongDownload.h"
#include "client/SongFile.h"
#include "client/SongTags.h"
#include "platform/CancelToken.h"
#include "platform/QLog.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>

namespace {

void Log(const TSongTask& ATask, const QString& AText, TQLogLevel ALevel = llError) {
    LogSong(ATask.Index, ATask.SongName, AText, ALevel);
}

// A failed file operation as the song's end: a full disk, a folder that
// cannot be written, or AOther with the system's message.
// ASize: how large the song's file would be (-1: unknown), for a run that
// waits for that much room.
TSongOutcome DiskOutcome(const std::error_code& AError, const QString& AOther, qint64 ASize = -1) {
    TSongOutcome out =
        SongOutcome(DiskFaultOf(AError) == TDiskFault::NoSpace ? TSongEnd::NoSpace : TSongEnd::WriteError,
                    DiskFaultText(AError, AOther));
    out.Size = ASize;
    return out;
}

// How large the body of the last answer is as a whole: its length, the
// bytes there before a resumed one included (-1: unknown).
qint64 AnsweredSize(const TNetHTTPClient::TLastAnswer& ALast, qint64 AFrom) {
    for (const TNetHeader& h : ALast.Headers)
        if (h.first.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 n = h.second.trimmed().toLongLong(&ok);
            return ok ? n + (ALast.Status == 206 ? AFrom : 0) : -1;
        }
    return -1;
}

// Opens the song's part file in ADir for AKey, taking the next name when
// another transfer holds one.
bool OpenPart(TSongFile& AFile, const QString& ADir, const QString& AKey, bool AKeep) {
    for (int alternative = 0;; ++alternative) {
        if (AFile.OpenPart(QDir(ADir).filePath(PartFileName(AKey, alternative)), AKeep))
            return true;
        if (!HeldByAnother(AFile.SystemError()) || alternative >= 20)
            return false;
    }
}

// Tells the run whether the host of AUrl answered at all: a request that
// failed because the run was stopped tells nothing.
void TellReach(const TSongTask& ATask, const QString& AUrl, bool AAnswered) {
    if (!ATask.OnReach || (ATask.Cancel && ATask.Cancel->Cancelled()))
        return;
    ATask.OnReach(AUrl, AAnswered);
}

void TellReach(const TSongTask& ATask, const QString& AUrl, const std::exception& AError,
               const std::shared_ptr<TCancelToken>& ASessionStop) {
    if (ASessionStop && ASessionStop->Cancelled())
        return; // cut by the run: the host was not asked to the end
    const auto* failed = dynamic_cast<const ENetHTTPClientException*>(&AError);
    TellReach(ATask, AUrl, !failed || !failed->Unreachable());
}

// The end of a try whose audio answer has status AStatus (not 200).
TSongOutcome AudioStatusOutcome(int AStatus, const QString& AText) {
    if (AStatus == 429)
        return SongOutcome(TSongEnd::Flooded, QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务提示请求过于频繁（HTTP 429）")), AStatus);
    return SongOutcome(TSongEnd::AudioStatus,
                       QStringLiteral(QT_TRANSLATE_NOOP("Message", "音频请求失败：HTTP %1 %2")).arg(AStatus).arg(AText).trimmed(), AStatus);
}

// Whether a cut transfer can be resumed by the song's next try, noting in
// ANote what that try asks with: a 200 answer of known length, sent as it is,
// with a strong ETag or a Last-Modified (If-Range takes no weak one), of
// which some bytes came; a resumed answer cut again (or not answered) keeps
// the note it had.
bool NoteCut(TPartNote& ANote, const TNetHTTPClient::TLastAnswer& ALast, TSongFile& AFile, bool AResumed) {
    const qint64 have = AFile.size();
    if (have <= 0)
        return false;
    if (AResumed)
        return (ALast.Status == 206 || ALast.Status == 0) && ANote.Holds() && have < ANote.Total;
    if (ALast.Status != 200)
        return false;
    const auto header = [&ALast](const char* AName) {
        for (const TNetHeader& h : ALast.Headers)
            if (h.first.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0)
                return h.second.trimmed();
        return QString();
    };
    const QString encoding = header("Content-Encoding");
    if (!encoding.isEmpty() && encoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) != 0)
        return false;
    bool ok = false;
    const qint64 total = header("Content-Length").toLongLong(&ok);
    if (!ok || total <= have)
        return false;
    QString validator = header("ETag");
    if (validator.startsWith(QLatin1String("W/")))
        validator.clear();
    if (validator.isEmpty())
        validator = header("Last-Modified");
    if (validator.isEmpty())
        return false;
    ANote.Path = AFile.PartPath();
    ANote.IfRange = validator;
    ANote.Total = total;
    return true;
}

bool InflateReceived(TSongFile& AFrom, TSongFile& ATo, const QString& AEncoding, qint64 ALimit, QString& AWhy) {
    if (!AFrom.seek(0)) {
        AWhy = AFrom.errorString();
        return false;
    }
    return InflateDevice(AFrom, ATo, AEncoding, ALimit, AWhy);
}

// What audio the received body is (none: no audio); AHead gets its first
// bytes.
TAudioKind ReceivedAudioKind(QFile& AFile, QByteArray& AHead) {
    if (!AFile.seek(0))
        return TAudioKind::None;
    AHead = AFile.read(400);
    return DeviceAudioKind(AFile);
}

// The tags' texts: the answer's, else the list's name and singer; the song's
// hash, by which a later run knows the file.
TSongTagValues TagValues(const TSongTask& ATask, const TSongInfo& AInfo) {
    TSongTagValues values;
    values.Hash = ATask.Hash;
    values.Title = AInfo.Title.isEmpty() ? ATask.SongName.trimmed() : AInfo.Title;
    values.Artist = AInfo.Artist.isEmpty() ? ATask.Singer.trimmed() : AInfo.Artist;
    values.Album = AInfo.Album;
    values.Lyrics = AInfo.Lyrics;
    return values;
}

// The received file, still temporary: a preview ends the song, and with tags
// on the answer's title, singer, album, cover and lyrics go into it. The
// outcome when the song ends here (the caller drops the file), else nothing.
std::optional<TSongOutcome> CheckAndTag(const TSongTask& ATask, TSongFile& AFile, const TSongInfo& AInfo,
                                        TNetHTTPClient& AHttp) {
    TReceivedAudio audio(AFile);
    if (!audio.Error().isEmpty())
        return SongOutcome(TSongEnd::WriteError,
                           QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法读取收到的文件（%1）")).arg(audio.Error()));
    if (IsShortOfListed(audio.LengthMs(), ATask.ListedMs))
        return SongOutcome(
            TSongEnd::Preview,
            QStringLiteral(QT_TRANSLATE_NOOP("Message", "收到的音频只有 %1 秒，歌单中的歌长 %2 秒：只是试听片段，可能需要会员"))
                .arg(audio.LengthMs() / 1000)
                .arg(ATask.ListedMs / 1000));
    if (!ATask.WriteTags)
        return std::nullopt;
    if (!audio.IsAudio())
        return SongOutcome(TSongEnd::NotAudio, QStringLiteral(QT_TRANSLATE_NOOP("Message", "收到的音频无法读取，无法写入标签")));
    TCoverPicture cover;
    QString why;
    bool fetched = true;
    // Fetched with the answer asked ahead, unless the run's closing cut it.
    std::optional<TAheadCover> ahead;
    if (ATask.Ahead && ATask.Ahead->Cover.valid()) {
        ahead = ATask.Ahead->Cover.get();
        if (ahead->Cut || ahead->Url != AInfo.CoverUrl)
            ahead.reset();
    }
    if (ahead) {
        cover = ahead->Picture;
        fetched = ahead->Fetched;
        why = ahead->Why;
    } else if (!AInfo.CoverUrl.isEmpty()) {
        fetched = FetchCover(AHttp, AInfo.CoverUrl, cover, why);
    }
    if (!fetched) {
        // A stopped run saves no song that was still on its way.
        const std::shared_ptr<TCancelToken> stop = AHttp.CancelToken();
        if (stop && stop->Cancelled())
            return SongOutcome(TSongEnd::Stopped, QStringLiteral(QT_TRANSLATE_NOOP("Message", "已停止")));
        Log(ATask, QStringLiteral("未取得封面，保存时不带封面（%1）").arg(AnswerBrief(why)), llWarning);
    }
    if (!audio.WriteTags(TagValues(ATask, AInfo), cover, why)) {
        if (AFile.SystemError())
            return DiskOutcome(AFile.SystemError(), QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法写入标签（%1）")), AFile.size() + 1024 * 1024);
        return SongOutcome(TSongEnd::WriteError, QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法写入标签（%1）")).arg(why));
    }
    return std::nullopt;
}

} // namespace

TSongOutcome TClient::Download(int Aindex, const QString& song_Name, const QString& author_name,
                               const QString& Hash) {
    TSongTask task;
    task.Index = Aindex;
    task.SongName = song_Name;
    task.Singer = author_name;
    task.Hash = Hash;
    task.FileName = AssignFileNames({{song_Name, author_name, Hash}}).value(0);
    task.SaveDir = SaveFolder;
    task.SongDataPause = Service.Timings.SongDataPause;
    const TSongOutcome outcome = DownloadSongWith(*this, task);
    DoDspMsg(ProgressMessage(outcome, Aindex));
    return outcome;
}

TSongInfo TClient::Ask(const TPlaySource& ASource, const TSongTask& ATask) {
    UseService();
    const TSourceRequest request = ASource.Request(SourceAddress(Service, ASource), ATask);
    url = request.Url;
    const QString userAgent = Fhttp->UserAgent();
    if (!request.UserAgent.isEmpty())
        Fhttp->SetUserAgent(request.UserAgent);
    struct TRestore {
        TNetHTTPClient* Http;
        QString UserAgent;
        ~TRestore() { Http->SetUserAgent(UserAgent); }
    } restore{Fhttp.get(), userAgent};
    // As the session's HttpGet, with the failure told apart: no answer at
    // all is the network's fault, an answer cut short one more answer
    // without a play address.
    temprs.reset();
    rs.clear();
    try {
        {
            const TSignInSent signIn(*Fhttp);
            temprs = Fhttp->Execute(QStringLiteral("GET"), url, {}, request.Headers);
        }
        TellReach(ATask, url, true);
        const int status = temprs->StatusCode();
        const bool body = status == 200 || status == 203;
        rs = body ? temprs->ContentAsString() : temprs->StatusText();
        const TSongInfo info = ASource.Read(status, rs);
        if (info.PlayUrls.isEmpty())
            KeepAnswer(ASource.Name, info.Brief, url, temprs, body ? rs.toUtf8() : ReportBody(temprs));
        return info;
    } catch (const ENetHTTPClientException& e) {
        rs = e.Message();
        TellReach(ATask, url, e, Fhttp->CancelToken());
        if (e.NoAnswer())
            return NoAnswer(rs);
        // Cut short: what came of it is kept.
        KeepAnswer(ASource.Name, rs, url, temprs, temprs ? temprs->ContentBytes() : QByteArray());
        return ASource.Read(0, rs);
    } catch (const Exception& e) {
        // A body that cannot be decoded.
        rs = e.Message();
        KeepAnswer(ASource.Name, rs, url, temprs, temprs ? temprs->ContentBytes() : QByteArray());
        return ASource.Read(temprs ? temprs->StatusCode() : 0, rs);
    }
}

bool TClient::Answers(const QString& AUrl) {
    UseService();
    const QUrl target(AUrl);
    QUrl root;
    root.setScheme(target.scheme());
    root.setHost(target.host());
    root.setPort(target.port());
    root.setPath(QStringLiteral("/"));
    try {
        Fhttp->Execute(QStringLiteral("HEAD"), root.toString());
        return true;
    } catch (const ENetHTTPClientException& e) {
        return !e.Unreachable();
    } catch (const Exception&) {
        return true; // it answered, with something that does not read
    }
}

std::optional<TAheadCover> TClient::FetchCoverAhead(const TSongTask& ATask, const QString& AUrl) {
    (void)ATask;
    UseService();
    TAheadCover cover;
    cover.Url = AUrl;
    cover.Fetched = FetchCover(*Fhttp, AUrl, cover.Picture, cover.Why);
    const std::shared_ptr<TCancelToken> stop = Fhttp->CancelToken();
    cover.Cut = !cover.Fetched && stop && stop->Cancelled();
    return cover;
}

TSongOutcome TClient::FetchAudio(const TSongTask& ATask, const TSongInfo& AInfo) {
    UseService();
    url = AInfo.PlayUrl();
    // The body goes straight into a temporary file of ours beside the
    // target, which is renamed over it only when the whole body has arrived
    // and has been checked: a transfer that fails or is refused leaves no
    // partial file under the song's name and keeps an old one, and the song
    // is never held whole in memory. A cut one stays for the song's next try
    // in the run (ATask.Part), which asks for the rest.
    TSongFile file(FileWriter);
    TPartNote* const note = ATask.Part.get();
    struct TDrop {
        TSongFile* File;
        TPartNote* Note;
        ~TDrop() {
            if (!File)
                return; // kept for the next try
            File->Discard();
            if (Note)
                Note->Clear();
        }
    } drop{&file, note};
    qint64 from = 0;
    if (note && note->Holds()) {
        if (file.OpenPart(note->Path, true) && file.size() > 0 && file.size() < note->Total)
            from = file.size();
        else
            file.Discard();
    }
    if (from == 0) {
        if (note)
            note->Clear();
        if (!OpenPart(file, ATask.SaveDir, ATask.Hash, false))
            return DiskOutcome(file.SystemError(), QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法创建文件（%1）")));
    }
    // Only the audio's progress is shown, never the song-data answers'.
    Fhttp->SetProgress(ATask.Progress);
    struct TUnbind {
        TNetHTTPClient* Http;
        ~TUnbind() { Http->SetProgress(nullptr); }
    } unbind{Fhttp.get()};
    // The audio as it is: no compression offered (nothing would decode it),
    // the session's header back for the cover and the next song's data.
    const QString acceptEncoding = Fhttp->AcceptEncoding();
    Fhttp->SetAcceptEncoding(QString());
    struct TRestoreEncoding {
        TNetHTTPClient* Http;
        QString Value;
        ~TRestoreEncoding() { Http->SetAcceptEncoding(Value); }
    } restoreEncoding{Fhttp.get(), acceptEncoding};
    try {
        if (from > 0) {
            try {
                temprs = Fhttp->GetResumable(url, &file, from, note->Total, note->IfRange);
                Log(ATask, QStringLiteral("从第 %1 字节接着上次中断处下载").arg(from), llHint);
            } catch (const ENetNotTheRest& e) {
                TellReach(ATask, url, true);
                const int status = Fhttp->LastAnswer().Status;
                if (status != 200 && status != 206 && status != 416) {
                    // Refused for now: the cut transfer stays for the next try.
                    drop.File = nullptr;
                    return AudioStatusOutcome(status, StandardStatusText(status));
                }
                // Another version of the song, or a server that sends
                // only whole files: from the start.
                Log(ATask, QStringLiteral("无法接着上次中断处下载（%1），从头下载").arg(e.Message()), llWarning);
                from = 0;
                note->Clear();
                if (!file.resize(0) || !file.seek(0))
                    return SongOutcome(TSongEnd::WriteError, QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法写入文件（%1）")).arg(file.errorString()));
                temprs = Fhttp->GetResumable(url, &file);
            }
        } else {
            temprs = Fhttp->GetResumable(url, &file);
        }
    } catch (const Exception& e) {
        if (ATask.Cancel && ATask.Cancel->Cancelled())
            return SongOutcome(TSongEnd::Stopped, QStringLiteral(QT_TRANSLATE_NOOP("Message", "已停止")));
        TellReach(ATask, url, e, Fhttp->CancelToken());
        if (file.SystemError())
            return DiskOutcome(file.SystemError(), QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法写入文件（%1）")),
                               AnsweredSize(Fhttp->LastAnswer(), from));
        if (note && NoteCut(*note, Fhttp->LastAnswer(), file, from > 0)) {
            drop.File = nullptr;
            Log(ATask, QStringLiteral("传输中断，已收到 %1 / %2 字节，重试时接着下载").arg(file.size()).arg(note->Total),
                llWarning);
        }
        return SongOutcome(TSongEnd::Network, QStringLiteral(QT_TRANSLATE_NOOP("Message", "网络错误（%1）")).arg(AnswerBrief(e.Message())));
    }
    TellReach(ATask, url, true);
    const int status = temprs->StatusCode();
    if (status != 200 && !(status == 206 && from > 0))
        return AudioStatusOutcome(status, temprs->StatusText());
    Fhttp->SetProgress(nullptr); // a cover is no part of the song's progress

    // A server that compresses anyway: the body is inflated into a second
    // temporary file, which then stands for the song.
    TSongFile* body = &file;
    std::unique_ptr<TSongFile> inflated;
    std::optional<TDrop> dropInflated;
    const QString encoding = temprs->HeaderValue(QStringLiteral("Content-Encoding")).trimmed();
    if (!encoding.isEmpty() && encoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) != 0) {
        inflated = std::make_unique<TSongFile>(FileWriter);
        dropInflated.emplace(TDrop{inflated.get(), nullptr});
        if (!OpenPart(*inflated, ATask.SaveDir, ATask.Hash + QStringLiteral("-inflated"), false))
            return DiskOutcome(inflated->SystemError(), QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法创建文件（%1）")));
        QString why;
        const bool ok = InflateReceived(file, *inflated, encoding, Fhttp->BodyLimits().Stream, why);
        file.Discard();
        if (!ok) {
            if (inflated->SystemError())
                return DiskOutcome(inflated->SystemError(), QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法写入文件（%1）")));
            return SongOutcome(TSongEnd::NotAudio, QStringLiteral(QT_TRANSLATE_NOOP("Message", "收到的音频无法解压（%1：%2）")).arg(encoding, why));
        }
        body = inflated.get();
    }
    // Only audio may take a song's name: an expired address answers 200
    // with a page or an error text.
    QByteArray head;
    const TAudioKind kind = ReceivedAudioKind(*body, head);
    if (kind == TAudioKind::None) {
        return SongOutcome(TSongEnd::NotAudio,
                           QStringLiteral(QT_TRANSLATE_NOOP("Message", "收到的不是音频（%1，开头：%2）"))
                               .arg(temprs->HeaderValue(QStringLiteral("Content-Type")).trimmed(), BodyBeginning(head)));
    }
    // A lossless body is saved as "<name>.flac", an MP3 as "<name>.mp3".
    const QString savedName = SongFileNameAs(ATask.FileName, kind == TAudioKind::Flac);
    const QString savedPath = QDir(ATask.SaveDir).filePath(savedName);

    // Read, and tagged, while it is still the temporary file: a preview or a
    // failed tag never takes the song's name.
    if (const std::optional<TSongOutcome> end = CheckAndTag(ATask, *body, AInfo, *Fhttp))
        return *end;
    if (!body->Commit(savedPath))
        return DiskOutcome(body->SystemError(), QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法保存文件（%1）")), body->size());
    if (ATask.SaveLyrics && !AInfo.Lyrics.isEmpty()) {
        // The song is saved whatever becomes of its lyrics.
        QString why;
        if (!SaveLyricsFile(LyricsFilePath(savedPath), AInfo.Lyrics, why))
            Log(ATask, QStringLiteral("歌词文件无法保存（%1）").arg(why), llWarning);
    }
    TSongOutcome saved = SongOutcome(TSongEnd::Saved, QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载完成")));
    saved.FileName = savedName;
    return saved;
}

std::unique_ptr<TSongSteps> ClientSongSteps(const TRunOptions& AOptions,
                                            const std::shared_ptr<TCancelToken>& AStop) {
    auto client = std::make_unique<TClient>();
    client->Service = AOptions.Service;
    client->Fhttp->SetCancelToken(AStop);
    if (!AOptions.Proxy.Host.isEmpty()) {
        client->Fproxy = AOptions.Proxy;
        client->ChangeProxy();
    }
    return client;
}
