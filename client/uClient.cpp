#include "client/uClient.h"

#include "client/AnswerKeeper.h"
#include "client/SongList.h"
#include "client/SongPage.h"
#include "platform/CancelToken.h"


#include <thread>

void TClient::UseService() {
    Fhttp->SetBodyLimits(Service.Limits);
    if (FSignInPut)
        return;
    FSignInPut = true;
    TCookieManager& store = Fhttp->CookieManager();
    for (const TCookie& cookie : Service.SignIn) {
        if (!cookie.Domain.isEmpty()) {
            store.AddSignInCookie(cookie);
            continue;
        }
        for (const QString& host : ServiceHosts(Service)) {
            TCookie one = cookie;
            one.Domain = host;
            one.HostOnly = true;
            store.AddSignInCookie(one);
        }
    }
}

void TClient::KeepAnswer(const QString& AWhat, const QString& AWhy, const QString& AUrl, const IHTTPResponse& AAnswer,
                         const QByteArray& ABody) {
    if (Service.Answers)
        Service.Answers->Keep(AWhat, AWhy, AUrl, AAnswer, ABody, Service.SignIn);
}

void TClient::GetOne(const QString& aurl) {
    UseService();
    ErrMsg = QStringLiteral(QT_TRANSLATE_NOOP("Message", "错误1"));
    PlaylistName.clear();
    // However the fetch ends, the user gets exactly one message: the one that
    // ErrMsg holds at that moment (none when the owner stopped the fetch).
    const auto fail = [this](const QString& ACause) {
        ErrMsg = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单打开失败：%1")).arg(ACause);
        throw EAbort();
    };
    try {
        if (aurl.trimmed().isEmpty())
            fail(QStringLiteral(QT_TRANSLATE_NOOP("Message", "链接为空")));
        const QStringList hosts = ServiceHosts(Service);
        TPlaylistRef ref = PlaylistRefOf(aurl, hosts, Service.ShortLinkBase);
        if (ref.Kind == TPlaylistRef::TKind::None)
            fail(QStringLiteral(QT_TRANSLATE_NOOP("Message", "不是有效的链接")));
        temprs.reset();
        rs.clear();
        QString finalUrl;
        if (!ref.Page.isEmpty()) {
            try {
                temprs = Fhttp->Get(ref.Page);
            } catch (const Exception& e) {
                fail(QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法连接服务器（%1）")).arg(e.Message()));
            }
            // A page that cannot be used is kept for a report, as the
            // service's other such answers are.
            const auto unusable = [&](const QString& ACause, const QByteArray& ABody) {
                KeepAnswer(QStringLiteral("分享页面"), ACause, ref.Page, temprs, ABody);
                fail(ACause);
            };
            const int status = temprs->StatusCode();
            if (status != 200 && status != 203)
                unusable(QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务器返回 %1")).arg(status), ReportBody(temprs));
            // A page that cannot be read (an unknown charset, damaged or
            // oversized compressed data) says so instead of "no song".
            try {
                rs = temprs->ContentAsString();
            } catch (const Exception& e) {
                unusable(QStringLiteral(QT_TRANSLATE_NOOP("Message", "页面无法读取（%1）")).arg(e.Message()),
                         temprs->ContentBytes());
            }
            // The address the redirects ended at names the playlist before
            // the pasted text does.
            finalUrl = temprs->Url();
            const TPlaylistRef ended = PlaylistRefOf(finalUrl, hosts, Service.ShortLinkBase);
            if (ended.Kind != TPlaylistRef::TKind::Page && ended.Kind != TPlaylistRef::TKind::None)
                ref = {ended.Kind, ended.Id, ref.Page};
        }
        // A playlist a list source lists (a collection, a chain) opens its
        // whole list; without one the page's songs are all there is.
        const TListSource* lister = ListSourceOf(ListSources, ref);
        const bool listable = lister != nullptr;
        if (!listable) {
            QString hash;
            try {
                CheckExist(rs, SongRecordPattern(), hash, ErrMsg, QStringLiteral("歌单打开失败：页面中没有找到歌曲"));
            } catch (const EAbort&) {
                if (!ref.Page.isEmpty())
                    KeepAnswer(QStringLiteral("分享页面"), QStringLiteral("页面中没有找到歌曲"), ref.Page, temprs, rs.toUtf8());
                throw;
            }
        }
        const QString page = rs;
        if (!ref.Page.isEmpty())
            DoDspInfo(page);
        // The count is of the songs the receiver lists: the records that read.
        // Counted after the hand-over, so that the first rows are not kept
        // waiting for it.
        int onPage = 0;
        int skipped = ReadSongPage(page, [&onPage](const TSongRecord&) { ++onPage; });
        TListing listing;
        if (listable)
            listing = ReadList(*lister, ref, finalUrl, onPage);
        if (listing.Stopped) {
            ErrMsg.clear();
            throw EAbort();
        }
        const int listed = onPage + listing.Appended;
        // No record at all, on the page or in the list: nothing to open.
        if (listable && onPage + skipped + listing.Appended + listing.Unreadable == 0)
            fail(listing.Cause.isEmpty() ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "页面中没有找到歌曲"))
                                         : QStringLiteral(QT_TRANSLATE_NOOP("Message", "页面中没有找到歌曲，歌单列表也没有读到（%1）")).arg(listing.Cause));
        skipped += listing.Unreadable;
        if (skipped > 0)
            DoDspMsg(QStringLiteral(QT_TRANSLATE_NOOP("Message", "有 %1 条歌曲记录无法读取，已跳过")).arg(skipped));
        PlaylistName = !listing.Name.isEmpty() ? listing.Name : PageTitle(page);
        if (PlaylistName.isEmpty()) {
            // The name of its playlist file; the message says it has none
            // (a whole template of its own: "歌单" alone would turn every
            // song or list of that name into English).
            PlaylistName = QStringLiteral("歌单");
            DoDspMsg(QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单：歌单")));
        } else {
            //: %1 stays as it is: the playlist's name
            DoDspMsg(QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单：%1")).arg(PlaylistName));
        }
        // What is missing, when something may be.
        if (!listing.Cause.isEmpty() && listing.Total >= 0) {
            DoDspMsg(QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单共 %1 首，只读到 %2 首：%3")).arg(listing.Total).arg(listed).arg(listing.Cause));
        } else {
            if (!listing.Cause.isEmpty())
                DoDspMsg(QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表读取失败：%1")).arg(listing.Cause));
            // A page of 10 or 100 may be the first of more, unless the
            // whole list was read.
            const bool listRead = listable && listing.Cause.isEmpty();
            if (listing.Total < 0 && !listRead && (onPage == 10 || onPage == 100))
                DoDspMsg(QStringLiteral(QT_TRANSLATE_NOOP("Message", "页面只列出前 %1 首，歌单可能更长")).arg(onPage));
        }
        ErrMsg = QStringLiteral(QT_TRANSLATE_NOOP("Message", "总计曲目：%1 首")).arg(listed);
    } catch (...) {
        if (!ErrMsg.isEmpty())
            DoDspMsg(ErrMsg);
        throw;
    }
    DoDspMsg(ErrMsg);
}

TClient::TListing TClient::ReadList(const TListSource& ASource, const TPlaylistRef& ARef, const QString& AFinalUrl,
                                    int AOnPage) {
    TListing out;
    // The list's requests are bound to ListStop, the rest of the session's
    // to what they were.
    const std::shared_ptr<TCancelToken> stop = ListStop;
    const std::shared_ptr<TCancelToken> before = Fhttp->CancelToken();
    Fhttp->SetCancelToken(stop);
    struct TRebind {
        TNetHTTPClient& Http;
        std::shared_ptr<TCancelToken> Token;
        ~TRebind() { Http.SetCancelToken(Token); }
    } rebind{*Fhttp, before};
    const auto stopped = [&stop] { return stop && stop->Cancelled(); };
    if (stopped()) {
        out.Stopped = true;
        return out;
    }
    QStringList previous; // the hashes of the page before
    QString version;
    int records = 0; // records of the list read so far, readable or not
    int songs = 0;   // readable ones; the first AOnPage are the page's own
    for (int number = 1; number <= KListMaxPages; ++number) {
        if (number > 1 && !(stop ? stop->Sleep(Service.Timings.ListPagePause)
                                 : (std::this_thread::sleep_for(Service.Timings.ListPagePause), true))) {
            out.Stopped = true;
            return out;
        }
        IHTTPResponse answer;
        const QString listUrl = ASource.PageUrl(ListSourceAddress(Service, ASource), AFinalUrl, ARef, number);
        try {
            const TSignInSent signIn(*Fhttp);
            answer = Fhttp->Get(listUrl);
        } catch (const Exception& e) {
            out.Stopped = stopped();
            out.Cause = QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法连接服务器（%1）")).arg(e.Message());
            return out;
        }
        if (answer->StatusCode() != 200) {
            out.Cause = QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务器返回 %1")).arg(answer->StatusCode());
            KeepAnswer(QStringLiteral("歌单列表"), out.Cause, listUrl, answer, ReportBody(answer));
            return out;
        }
        TListPage page;
        QByteArray text = answer->ContentBytes();
        try {
            const QString decoded = answer->ContentAsString();
            text = decoded.toUtf8();
            page = ASource.Read(decoded);
        } catch (const Exception& e) {
            page.Error = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表无法读取（%1）")).arg(e.Message());
        }
        if (!page.Ok) {
            out.Cause = page.Error;
            KeepAnswer(QStringLiteral("歌单列表"), out.Cause, listUrl, answer, text);
            return out;
        }
        if (number == 1) {
            out.Total = page.Count;
            out.Name = page.Name;
            version = page.ListVer;
        } else if (page.Count != out.Total) {
            out.Cause = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单在读取途中变了（共 %1 首变为 %2 首）")).arg(out.Total).arg(page.Count);
            return out;
        } else if (page.ListVer != version) {
            out.Cause = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单在读取途中变了（版本 %1 变为 %2）")).arg(version, page.ListVer);
            return out;
        }
        QStringList hashes;
        for (const TSongRecord& song : page.Songs)
            hashes.append(song.Hash);
        if (page.Records() == 0) {
            // Without a count an empty page ends the list; with one, the end
            // came early.
            if (out.Total >= 0 && records < out.Total)
                out.Cause = QStringLiteral(QT_TRANSLATE_NOOP("Message", "第 %1 页没有歌曲")).arg(number);
            return out;
        }
        if (number > 1 && hashes == previous) {
            out.Cause = QStringLiteral(QT_TRANSLATE_NOOP("Message", "第 %1 页与上一页相同")).arg(number);
            return out;
        }
        // The songs beyond those the page listed.
        QList<TSongRecord> beyond;
        for (const TSongRecord& song : page.Songs)
            if (songs++ >= AOnPage)
                beyond.append(song);
        records += page.Records();
        out.Unreadable += page.Unreadable;
        if (!beyond.isEmpty()) {
            out.Appended += int(beyond.size());
            if (DspSongs)
                DspSongs(beyond);
        }
        if (out.Total >= 0 && records >= out.Total)
            return out;
        if ((out.Total < 0 || ASource.ShortPageEnds) && page.Records() < ASource.PageSize(ARef))
            return out;
        previous = hashes;
    }
    out.Cause = QStringLiteral(QT_TRANSLATE_NOOP("Message", "最多读取 %1 页")).arg(KListMaxPages);
    return out;
}
