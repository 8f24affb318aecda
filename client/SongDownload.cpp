#include "client/SongDownload.h"

#include "client/FileNames.h"
#include "platform/CancelToken.h"
#include "platform/QLog.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

void Log(const TSongTask& ATask, const QString& AText) {
    LogSong(ATask.Index, ATask.SongName, AText);
}

bool MayGoOn(const TSongTask& ATask) {
    if ((ATask.Cancel && ATask.Cancel->Cancelled()) || (ATask.Abort && ATask.Abort->Cancelled()))
        return false;
    return !ATask.BeforeRequest || ATask.BeforeRequest();
}

TSongOutcome Stopped() {
    return SongOutcome(TSongEnd::Stopped, QStringLiteral(QT_TRANSLATE_NOOP("Message", "已停止")));
}

} // namespace

namespace {

// The audio from each address of AInfo in turn, until one is saved or a
// failure says the others would not do better.
TSongOutcome FetchFromAddresses(TSongSteps& ASteps, const TSongTask& ATask, const TSongInfo& AInfo) {
    QStringList addresses;
    for (const QString& url : AInfo.PlayUrls)
        if (IsWebUrl(url))
            addresses.append(url);
    if (addresses.isEmpty())
        return SongOutcome(TSongEnd::BadPlayUrl,
                           QStringLiteral(QT_TRANSLATE_NOOP("Message", "播放地址不是网址（%1）")).arg(AnswerBrief(AInfo.PlayUrl())));
    bool passing = false;
    TSongOutcome outcome;
    for (int i = 0; i < addresses.size(); ++i) {
        if (i > 0 && !MayGoOn(ATask))
            return Stopped();
        TSongInfo one = AInfo;
        one.PlayUrls = QStringList{addresses[i]};
        outcome = ASteps.FetchAudio(ATask, one);
        switch (outcome.End) {
        case TSongEnd::Saved:
        case TSongEnd::Stopped:
        case TSongEnd::Flooded:
        case TSongEnd::WriteError:
        case TSongEnd::NoSpace:
        case TSongEnd::BadName:
        case TSongEnd::Preview:
            return outcome;
        default:
            break;
        }
        passing = passing || outcome.Passing();
        if (i + 1 < addresses.size())
            Log(ATask, QStringLiteral("地址 %1 未成功（%2），换下一个地址").arg(i + 1).arg(outcome.Reason));
    }
    outcome.EarlierPassing = passing;
    return outcome;
}

} // namespace

namespace {

// The words of an answer that no later answer has said: the first source's
// title, singer, album, cover and lyrics win over the next one's.
void KeepWords(TSongInfo& AWords, const TSongInfo& AAnswer) {
    if (!AAnswer.Readable)
        return;
    for (auto [mine, theirs] :
         {std::pair{&AWords.Title, &AAnswer.Title}, std::pair{&AWords.Artist, &AAnswer.Artist},
          std::pair{&AWords.Album, &AAnswer.Album}, std::pair{&AWords.CoverUrl, &AAnswer.CoverUrl},
          std::pair{&AWords.Lyrics, &AAnswer.Lyrics}})
        if (mine->isEmpty())
            *mine = *theirs;
}

void UseWords(TSongInfo& AInfo, const TSongInfo& AWords) {
    for (auto [mine, theirs] :
         {std::pair{&AInfo.Title, &AWords.Title}, std::pair{&AInfo.Artist, &AWords.Artist},
          std::pair{&AInfo.Album, &AWords.Album}, std::pair{&AInfo.CoverUrl, &AWords.CoverUrl},
          std::pair{&AInfo.Lyrics, &AWords.Lyrics}})
        if (!theirs->isEmpty())
            *mine = *theirs;
}

// Why a source gave no address: the first one's words alone, a later one's
// by its name.
struct TSourceNote {
    QString Source;
    QString Text;
};

// The reason of a song that no source gave an address: for the two sources
// a run has, one message with each part its own argument, so that the
// interface can say it in its language.
QString NoPlayAddress(const QList<TSourceNote>& ANotes, bool ASignInRefused) {
    if (ANotes.size() == 2)
        return (ASignInRefused ? QStringLiteral(QT_TRANSLATE_NOOP(
                                     "Message", "没有拿到播放地址（%1；%2：%3）（可在设置中使用你的登录信息）"))
                               : QStringLiteral(QT_TRANSLATE_NOOP("Message", "没有拿到播放地址（%1；%2：%3）")))
            .arg(ANotes[0].Text, ANotes[1].Source, ANotes[1].Text);
    QStringList texts;
    for (const TSourceNote& note : ANotes)
        texts.append(note.Source.isEmpty() ? note.Text : note.Source + QStringLiteral("：") + note.Text);
    return (ASignInRefused
                ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "没有拿到播放地址（%1）（可在设置中使用你的登录信息）"))
                : QStringLiteral(QT_TRANSLATE_NOOP("Message", "没有拿到播放地址（%1）")))
        .arg(texts.join(QStringLiteral("；")));
}

} // namespace

TSongOutcome DownloadSongAt(TSongSteps& ASteps, const TSongTask& ATask) {
    // Above the standard quality a refusal is the quality's, not the
    // source's: the song steps down, and the run's sources stay as they are.
    const bool higher = ATask.Quality != TQuality::Standard;
    const std::shared_ptr<TRunClock> clock = ATask.Clock ? ATask.Clock : RealRunClock();
    const TPlaySources sources = ATask.Sources.isEmpty() ? DefaultPlaySources() : ATask.Sources;
    const int start = std::max(0, SourceIndex(sources, ATask.StartSource));
    // Why each source asked gave no address, for the reason when none did.
    QList<TSourceNote> notes;
    for (int i = 0; i < start && i < sources.size(); ++i)
        notes.append(i == 0 ? TSourceNote{QString(), QStringLiteral(QT_TRANSLATE_NOOP("Message", "%1接口拒绝")).arg(sources[i].Name)}
                            : TSourceNote{sources[i].Name, QStringLiteral(QT_TRANSLATE_NOOP("Message", "拒绝"))});
    bool refused = start > 0;
    // Every source asked refused the song as one not signed in.
    bool signInRefused = true;
    bool emptyAddress = false;
    TSongInfo words;
    std::optional<TSongInfo> found;
    for (int s = start; s < sources.size() && !found; ++s) {
        const TPlaySource& source = sources[s];
        const bool last = s + 1 == sources.size();
        const QString next = last ? QString() : sources[s + 1].Name;
        const bool aheadHere = !higher && ATask.Ahead && ATask.Ahead->Source == source.Id;
        TSongInfo info;
        QString note;
        for (int tries = 1; tries <= source.Tries; ++tries) {
            if (!MayGoOn(ATask))
                return Stopped();
            info = tries == 1 && aheadHere ? ATask.Ahead->Info : ASteps.Ask(source, ATask);
            const TSourceVerdict verdict = source.Judge(info);
            if (verdict.What == TSourceVerdict::NoAnswer) {
                Log(ATask,
                    QStringLiteral("%1第 %2 次没有回应：%3").arg(source.Name).arg(tries).arg(info.Brief));
                return SongOutcome(TSongEnd::NoConnection,
                                   QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法连接服务器（%1）")).arg(info.Brief));
            }
            if (verdict.What == TSourceVerdict::Flooded) {
                Log(ATask, QStringLiteral("%1第 %2 次：服务要求放慢（%3）")
                               .arg(source.Name)
                               .arg(tries)
                               .arg(verdict.Why));
                return SongOutcome(TSongEnd::Flooded, FloodReason(verdict.Why), info.HttpStatus);
            }
            if (verdict.What == TSourceVerdict::Paid) {
                Log(ATask, QStringLiteral("%1：需要付费（%2）").arg(source.Name, info.Brief));
                return SongOutcome(TSongEnd::Paid, QStringLiteral(QT_TRANSLATE_NOOP("Message", "需要付费")));
            }
            if (verdict.What == TSourceVerdict::Unavailable) {
                Log(ATask, QStringLiteral("%1没有播放地址：%2").arg(source.Name, info.Brief));
                return SongOutcome(TSongEnd::Unavailable, verdict.Why);
            }
            if (verdict.What == TSourceVerdict::Address) {
                if (info.Preview)
                    return SongOutcome(TSongEnd::Preview, QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务只给出试听片段，可能需要会员")));
                UseWords(info, words);
                found = info;
                break;
            }
            if (verdict.What == TSourceVerdict::Refused && higher) {
                Log(ATask, QStringLiteral("%1：%2音质的请求被拒绝（%3）")
                               .arg(source.Name, QualityName(ATask.Quality), verdict.Why));
                return SongOutcome(TSongEnd::Paid, QStringLiteral(QT_TRANSLATE_NOOP("Message", "需要付费")));
            }
            if (verdict.What == TSourceVerdict::Refused) {
                Log(ATask, QStringLiteral("%1第 %2 次：%3，改问%4")
                               .arg(source.Name)
                               .arg(tries)
                               .arg(verdict.Why, next));
                if (ATask.OnRefused)
                    ATask.OnRefused(source.Id, info.Code);
                note = verdict.Why;
                refused = true;
                signInRefused = signInRefused && IsSignInRefusal(info.Code);
                break;
            }
            if (verdict.What == TSourceVerdict::EmptyAddress) {
                Log(ATask,
                    QStringLiteral("%1第 %2 次：播放地址为空，改问%3").arg(source.Name).arg(tries).arg(next));
                emptyAddress = true;
                note = info.Brief;
                break;
            }
            note = info.Brief;
            Log(ATask, source.Tries == 1 ? QStringLiteral("%1没有播放地址：%2").arg(source.Name, info.Brief)
                                         : QStringLiteral("%1第 %2 次没有播放地址：%3")
                                               .arg(source.Name)
                                               .arg(tries)
                                               .arg(info.Brief));
            // Before the next request, of this source or the next one.
            if (ATask.Abort && ATask.Abort->Cancelled())
                return Stopped(); // its requests were cut: no pause for more
            if ((tries < source.Tries || !last) && !clock->Sleep(ATask.SongDataPause, ATask.Cancel))
                return Stopped();
        }
        if (!found) {
            signInRefused = signInRefused && IsSignInRefusal(info.Code);
            KeepWords(words, info);
            notes.append({notes.isEmpty() ? QString() : source.Name, note});
        }
    }
    if (!found) {
        if (emptyAddress)
            return SongOutcome(TSongEnd::EmptyPlayUrl,
                               QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务没有给出播放地址，可能需要会员或已下架")));
        if (refused)
            return SongOutcome(TSongEnd::NoPlayUrl, NoPlayAddress(notes, signInRefused));
        return SongOutcome(TSongEnd::NoPlayUrl, QStringLiteral(QT_TRANSLATE_NOOP("Message", "%1 次都没有拿到播放地址（%2）"))
                                                    .arg(sources.value(start).Tries)
                                                    .arg(notes.value(0).Text));
    }
    if (ATask.FileName.isEmpty())
        return SongOutcome(TSongEnd::BadName, QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌名和 hash 都无法用作文件名")));
    // Never fall back on the process's current folder.
    if (ATask.SaveDir.isEmpty())
        return SongOutcome(TSongEnd::WriteError, QStringLiteral(QT_TRANSLATE_NOOP("Message", "没有设置保存文件夹")));
    if (!MayGoOn(ATask))
        return Stopped();
    if (ATask.OnAudio)
        ATask.OnAudio();
    return FetchFromAddresses(ASteps, ATask, *found);
}

namespace {

// Why a download at a higher quality gives way to the next lower one: the
// quality is to be paid for, or the service gives no address for it (what
// it says of a quality the user may not have), while the song itself may
// still be had lower.
bool StepsDown(const TSongOutcome& AOutcome) {
    switch (AOutcome.End) {
    case TSongEnd::Paid:
    case TSongEnd::Preview:
    case TSongEnd::EmptyPlayUrl:
    case TSongEnd::NoPlayUrl:
    case TSongEnd::Unavailable:
        return true;
    default:
        return false;
    }
}

} // namespace

TSongOutcome DownloadSongWith(TSongSteps& ASteps, const TSongTask& ATask) {
    TQuality quality = ATask.Quality;
    for (;;) {
        TSongTask task = ATask;
        task.Quality = quality;
        task.AskHash = quality == TQuality::Lossless ? ATask.LosslessHash.trimmed()
                       : quality == TQuality::High   ? ATask.HighHash.trimmed()
                                                     : QString();
        TSongOutcome outcome;
        QString why;
        if (quality != TQuality::Standard && task.AskHash.isEmpty()) {
            why = QStringLiteral("没有该音质的 hash");
        } else {
            outcome = DownloadSongAt(ASteps, task);
            if (quality == TQuality::Standard || !StepsDown(outcome)) {
                if (outcome.End == TSongEnd::Saved) {
                    // What came decides: a FLAC is lossless, an MP3 asked as
                    // lossless the best MP3 there was.
                    outcome.Quality = IsLosslessFileName(outcome.FileName) ? TQuality::Lossless
                                      : quality == TQuality::Lossless     ? TQuality::High
                                                                          : quality;
                    outcome.QualityNote = QualityNote(ATask.Quality, outcome.Quality);
                    if (!outcome.QualityNote.isEmpty())
                        Log(ATask, outcome.QualityNote);
                }
                return outcome;
            }
            why = outcome.Reason;
        }
        const TQuality lower = LowerQuality(quality);
        Log(ATask, QStringLiteral("%1音质未成功（%2），改用%3音质").arg(QualityName(quality), why, QualityName(lower)));
        quality = lower;
    }
}
