/*
 * Plays the song, list, audio and cover addresses of a music service on top of TFakeService, with
 * answers a test can script per hash, page or cover name. The constructor registers the routes.
 * The Set and Serve methods then store what to answer, and the handlers look it up when a request
 * comes. A song's data or info answer carries an /audio/ address on the same service unless
 * SetPlayUrlBase names another, which leads the client on to AnswerAudio. Tests and server threads
 * share the scripts, counters and switches under FLock, which is released before a handler waits
 * at a gate, so a test can still read counts or open it.
 */
#include "tests/support/FakeSongs.h"

#include "tests/support/MpegFrames.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Escapes quotes and backslashes only, so a"b becomes a\"b while a line break goes through raw.
// SharePage uses it for its one-line names; text that may span lines needs JsonString.
std::string JsonText(const std::string& AText) {
    std::string out;
    for (const char c : AText) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A JSON string's contents: quotes, backslashes and control characters
// escaped (lyrics span lines).
std::string JsonString(const std::string& AText) {
    std::string out;
    for (const char c : AText) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += u;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Takes one scripted answer: the kind while its count lasts, else ADefault.
template <class T, class S> T Take(std::map<std::string, S>& AScripts, const std::string& AHash, T ADefault) {
    // Times above zero counts down, zero is used up, and a negative count lasts until the script
    // is replaced. With Times 2 the first two calls return Kind and the third ADefault. The count
    // is changed in place, so callers hold FLock.
    const auto it = AScripts.find(AHash);
    if (it == AScripts.end() || it->second.Times == 0)
        return ADefault;
    if (it->second.Times > 0)
        --it->second.Times;
    return it->second.Kind;
}

} // namespace

// The handlers capture this and run on the server's threads, so the object has to outlive the
// requests that reach these routes. The more specific parts of an address, such as the hash in
// /audio/abc.mp3, come from the pattern's first group, matches[1].
TFakeSongs::TFakeSongs(TFakeService& AService) : FService(AService) {
    FService.Server().Get("/yy/index.php",
                          [this](const httplib::Request& req, httplib::Response& res) { AnswerData(req, res); });
    FService.Server().Get("/app/i/getSongInfo.php",
                          [this](const httplib::Request& req, httplib::Response& res) { AnswerInfo(req, res); });
    // An address that has expired.
    FService.Server().Get(R"(/refused/([^/]+)\.mp3)", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content("<html><body>403 Forbidden</body></html>", "text/html");
    });
    FService.Server().Get(R"(/audio/([^/]+)\.mp3)", [this](const httplib::Request& req, httplib::Response& res) {
        AnswerAudio(req, req.matches[1].str(), res);
    });
    FService.Server().Get(R"(/cover/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        AnswerCover(req.matches[1].str(), res);
    });
    FService.Server().Get("/zlist/list",
                          [this](const httplib::Request& req, httplib::Response& res) { AnswerList(req, res); });
    FService.Server().Get("/api/v3/special/song", [this](const httplib::Request& req, httplib::Response& res) {
        AnswerSpecialList(req, res);
    });
}

// ADropped is added to the total that the answer reports but not to its songs: three songs with
// ADropped 2 give a total of 5 and three entries.
void TFakeSongs::ServeSpecialList(const std::vector<TFakeSong>& ASongs, const std::string& AId, int ADropped) {
    std::lock_guard<std::mutex> lock(FLock);
    FSpecial = ASongs;
    FSpecialId = AId;
    FSpecialDropped = ADropped;
}

std::vector<int> TFakeSongs::SpecialPagesAsked() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FSpecialAsked;
}

void TFakeSongs::AnswerSpecialList(const httplib::Request& AReq, httplib::Response& ARes) {
    std::lock_guard<std::mutex> lock(FLock);
    // A missing or non-numeric parameter becomes 0. Page 0 then starts the loop below at a
    // negative index and size 0 ends it at once, so both give an empty list, not an error.
    const int page = std::atoi(AReq.get_param_value("page").c_str());
    const int size = std::atoi(AReq.get_param_value("pagesize").c_str());
    // Noted before the id is checked, so refused requests appear in SpecialPagesAsked too.
    FSpecialAsked.push_back(page);
    // Until ServeSpecialList sets an id, FSpecialId is empty and each request is refused, even one
    // that sends no id.
    if (AReq.get_param_value("specialid") != FSpecialId || FSpecialId.empty()) {
        ARes.set_content(R"({"status":0,"errcode":20001,"error":"no such special"})", "application/json");
        return;
    }
    // Makes a distinct hash for another quality by changing the last character, so ab12 gives ab1H
    // and ab1S. A test can tell from the hash a client asks for which one it picked. The hash must
    // not be empty, as back() needs a character.
    const auto other = [](std::string AHash, char AMark) {
        AHash.back() = AMark;
        return AHash;
    };
    std::string songs;
    // Pages count from 1: page 2 of size 30 covers indexes 30 to 59, cut short at the end of the
    // list. A page past the end gives no songs but still a successful answer.
    for (int i = (page - 1) * size; i >= 0 && i < page * size && i < int(FSpecial.size()); ++i) {
        const TFakeSong& s = FSpecial[size_t(i)];
        songs += std::string(songs.empty() ? "" : ",") + "{\"hash\":\"" + JsonString(s.Hash) + "\",\"filename\":\"" +
                 JsonString(s.Singer + " - " + s.Name) + "\",\"duration\":" + std::to_string(s.Seconds) +
                 ",\"320hash\":\"" + JsonString(other(s.Hash, 'H')) + "\",\"sqhash\":\"" +
                 JsonString(other(s.Hash, 'S')) + "\",\"album_id\":\"1\"}";
    }
    ARes.set_content("{\"status\":1,\"errcode\":0,\"data\":{\"total\":" +
                         std::to_string(FSpecial.size() + size_t(FSpecialDropped)) + ",\"info\":[" + songs + "]}}",
                     "application/json");
}

// Replaces the songs, name and id but keeps the page scripts of SetListAnswer and the pages
// already noted. With an empty AId the list answers whatever id is asked for.
void TFakeSongs::ServeList(const std::vector<TFakeSong>& ASongs, const std::string& AName, const std::string& AId) {
    std::lock_guard<std::mutex> lock(FLock);
    FList = ASongs;
    FListName = AName;
    FListId = AId;
}

// The answer belongs to the page number and stays until set again; unlike the scripts by hash it
// has no count, so a retry of the page meets it again.
void TFakeSongs::SetListAnswer(int APage, TListAnswer AAnswer) {
    std::lock_guard<std::mutex> lock(FLock);
    FListAnswers[APage] = AAnswer;
}

std::vector<int> TFakeSongs::ListPagesAsked() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FListAsked;
}

void TFakeSongs::AnswerList(const httplib::Request& AReq, httplib::Response& ARes) {
    std::lock_guard<std::mutex> lock(FLock);
    const int page = AReq.has_param("page") ? std::atoi(AReq.get_param_value("page").c_str()) : 0;
    const int size = AReq.has_param("pagesize") ? std::atoi(AReq.get_param_value("pagesize").c_str()) : 0;
    FListAsked.push_back(page);
    const auto found = FListAnswers.find(page);
    const TListAnswer answer = found == FListAnswers.end() ? TListAnswer::Songs : found->second;
    // A server error comes before the id check, so it is sent even for an unknown list, while
    // Refused below needs the right id first.
    if (answer == TListAnswer::Status500) {
        ARes.status = 500;
        ARes.set_content("<html><body>500</body></html>", "text/html");
        return;
    }
    // The list can be named in two ways: by global_collection_id, or by chain together with
    // json=true. A chain without json=true counts as not named.
    const bool named = AReq.get_param_value("global_collection_id") == FListId ||
                       (AReq.get_param_value("chain") == FListId && AReq.get_param_value("json") == "true");
    if (!FListId.empty() && !named) {
        ARes.set_content(R"({"status":0,"errcode":20001,"error":"no such list"})", "application/json");
        return;
    }
    if (answer == TListAnswer::Refused) {
        ARes.set_content(R"({"status":0,"errcode":20010,"error":"refused"})", "application/json");
        return;
    }
    // Repeat sends the songs of the page before: page 3 of size 2 shows indexes 2 and 3, which
    // page 2 has already shown. On page 1 it shows page 0, whose negative start index gives no
    // songs.
    const int shown = answer == TListAnswer::Repeat ? page - 1 : page;
    std::string songs;
    for (int i = (shown - 1) * size; answer != TListAnswer::Empty && i >= 0 && i < shown * size && i < int(FList.size());
         ++i) {
        const TFakeSong& s = FList[size_t(i)];
        // The length is in milliseconds here, 200 seconds being 200000, whereas AnswerSpecialList
        // sends plain seconds as duration.
        songs += std::string(songs.empty() ? "" : ",") + "{\"hash\":\"" + JsonString(s.Hash) + "\",\"name\":\"" +
                 JsonString(s.Singer + " - " + s.Name) + "\",\"timelen\":" + std::to_string(s.Seconds * 1000) +
                 ",\"album_id\":\"1\"}";
    }
    // These three kinds keep the page's songs and change only what is said about the list.
    // Scripted for a later page, they look like a list edited between two pages: a count one
    // higher, a version of 8 where other pages say 7, or no count at all.
    const int count = int(FList.size()) + (answer == TListAnswer::NewCount ? 1 : 0);
    const int version = answer == TListAnswer::NewVersion ? 8 : 7;
    const std::string counted = answer == TListAnswer::NoCount ? "" : "\"count\":" + std::to_string(count) + ",";
    ARes.set_content("{\"status\":1,\"errcode\":0,\"info\":[{\"name\":\"" + JsonString(FListName) +
                         "\",\"list_ver\":" + std::to_string(version) + "}],\"list\":{" + counted + "\"info\":[" +
                         songs + "]}}",
                     "application/json");
}

// Handlers may still be waiting at a gate. Opening both lets them return; otherwise stopping the
// service, which joins its threads, would wait for them without end.
TFakeSongs::~TFakeSongs() {
    FGate.Open();
    FCoverGate.Open();
}

// Each song is followed by a comma, the last one too. A script's array literal allows that but
// strict JSON does not, so a reader of the page has to cope with it.
std::string TFakeSongs::SharePage(const std::vector<TFakeSong>& ASongs) {
    std::string page = "<script>var list=[\n";
    for (const TFakeSong& s : ASongs)
        page += "{\"hash\":\"" + JsonText(s.Hash) + "\",\"song_name\":\"" + JsonText(s.Name) + "\",\"author_name\":\"" +
                JsonText(s.Singer) + "\",\"timelength\":" + std::to_string(s.Seconds * 1000) + "},\n";
    return page + "];</script>";
}

// httplib tries routes in the order they were registered, so give each page a path of its own
// rather than serving a path twice.
void TFakeSongs::ServePage(const std::string& APath, const std::vector<TFakeSong>& ASongs) {
    FService.ServeText(APath, SharePage(ASongs));
}

// Replaces any script the hash had, with what was left of its count. ATimes is read as in Take: 1
// means one such answer and then the default, a negative number means until further notice. The
// same holds for SetInfo and SetAudio.
void TFakeSongs::SetData(const std::string& AHash, TData AData, int ATimes) {
    std::lock_guard<std::mutex> lock(FLock);
    FData[AHash] = {AData, ATimes};
}

void TFakeSongs::SetInfo(const std::string& AHash, TInfo AInfo, int ATimes) {
    std::lock_guard<std::mutex> lock(FLock);
    FInfo[AHash] = {AInfo, ATimes};
}

void TFakeSongs::SetAudio(const std::string& AHash, TAudio AAudio, int ATimes) {
    std::lock_guard<std::mutex> lock(FLock);
    FAudio[AHash] = {AAudio, ATimes};
}

// The raised version changes the song's ETag, so a client that resumes with If-Range and the old
// tag gets the whole new file instead of a piece that does not fit its first part.
void TFakeSongs::SetAudioBytes(const std::string& AHash, std::string ABytes) {
    std::lock_guard<std::mutex> lock(FLock);
    FBytes[AHash] = std::move(ABytes);
    ++FAudioVersion[AHash];
}

void TFakeSongs::HonourRanges(bool ARanges) {
    std::lock_guard<std::mutex> lock(FLock);
    FRanges = ARanges;
}

// One entry for each audio request of the hash, in order of arrival; a request without a Range
// header leaves an empty string, so the positions match the count of AudioRequests.
std::vector<std::string> TFakeSongs::RangesAsked(const std::string& AHash) const {
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FRangesAsked.find(AHash);
    return it == FRangesAsked.end() ? std::vector<std::string>() : it->second;
}

// For large files: the answers read from this one buffer instead of copying it for each request.
// AnswerAudio prefers it to the bytes of SetAudioBytes or the maker, but SongBytes does not look
// at it.
void TFakeSongs::ShareAudioBytes(const std::string& AHash, std::shared_ptr<const std::string> ABytes) {
    std::lock_guard<std::mutex> lock(FLock);
    FSharedBytes[AHash] = std::move(ABytes);
    ++FAudioVersion[AHash];
}

// Supplies the bytes of songs that SetAudioBytes gave none. The versions stay as they are, so the
// ETags do not change with the maker.
void TFakeSongs::SetAudioMaker(std::function<std::string(const std::string&)> AMaker) {
    std::lock_guard<std::mutex> lock(FLock);
    FMaker = std::move(AMaker);
}

// Looks for the bytes set for the hash, then asks the maker, then falls back on AudioBytes. A test
// can call it to learn what a download should hold.
std::string TFakeSongs::SongBytes(const std::string& AHash) const {
    std::function<std::string(const std::string&)> maker;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto it = FBytes.find(AHash);
        if (it != FBytes.end())
            return it->second;
        // The maker is copied and called after the lock is released, so a slow one does not hold
        // up other requests and it may itself call methods that take FLock.
        maker = FMaker;
    }
    return maker ? maker(AHash) : AudioBytes(AHash);
}

void TFakeSongs::SetSongFields(const std::string& AHash, TSongFields AFields) {
    std::lock_guard<std::mutex> lock(FLock);
    FFields[AHash] = std::move(AFields);
}

// Returns the full address to put in a song's Img field. Calling it again with the same name
// changes what that address answers. The route takes one path segment, so the name must not
// contain a slash.
std::string TFakeSongs::ServeCover(const std::string& AName, TCover AKind) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCovers[AName] = AKind;
    }
    return FService.Url(QString::fromStdString("/cover/" + AName)).toStdString();
}

// A file that cannot be opened gives an empty string rather than an error, so missing test data
// shows up as an empty body.
std::string TFakeSongs::DataFile(const std::string& AName) {
    QFile f(TestDataPath(QString::fromStdString(AName)));
    if (!f.open(QIODevice::ReadOnly))
        return std::string();
    return f.readAll().toStdString();
}

std::string TFakeSongs::SilenceMp3(int ACopies) {
    const std::string one = DataFile("silence.mp3");
    std::string out;
    // A negative count is raised to 0 before the conversion to size_t, where it would turn into a
    // huge size and make reserve throw. The loop then runs zero times and the result is empty.
    out.reserve(one.size() * size_t(std::max(ACopies, 0)));
    for (int i = 0; i < ACopies; ++i)
        out += one;
    return out;
}

int TFakeSongs::CoverRequests() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCoverCount;
}

// An empty base means the service's own address. It is read for each answer, so a change applies
// from the next data or info request on.
void TFakeSongs::SetPlayUrlBase(const std::string& ABase) {
    std::lock_guard<std::mutex> lock(FLock);
    FPlayUrlBase = ABase;
}

std::string TFakeSongs::AudioBytes(const std::string& AHash) {
    // MPEG audio as long as a song's default listed length, its frames'
    // contents seeded by the hash (zero bytes, high bytes and CR LF among
    // them, which text handling would damage).
    uint32_t seed = 2166136261u;
    // An FNV-1a step: the seed depends only on the hash, so the server and a test work out the
    // same bytes independently, and different hashes give different songs in practice. The cast
    // keeps a high byte from being sign-extended.
    for (const char c : AHash)
        seed = (seed ^ uint8_t(c)) * 16777619u;
    return MpegFrames(TFakeSong().Seconds * 1000, seed);
}

// FHold decides whether a request that arrives now has to wait; the gate holds those already
// waiting. Releasing needs both: the flag for later requests, the opening for the ones inside.
void TFakeSongs::HoldAudio(bool AHold) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FHold = AHold;
    }
    // Holding again after an opening shuts the gate anew.
    if (AHold)
        FGate.Close();
    else
        FGate.Open();
}

// Sets, rather than adds to, the number of audio requests let through while audio is held. Only
// requests that would have waited use it up.
void TFakeSongs::LetAudioPass(int ACount) {
    std::lock_guard<std::mutex> lock(FLock);
    FPass = ACount;
}

// The seed makes the series of draws repeatable, but requests served at the same time take their
// draws in whatever order they reach MaybeCut.
void TFakeSongs::CutAtRandom(unsigned ASeed) {
    std::lock_guard<std::mutex> lock(FLock);
    FCutting = true;
    FRng.seed(ASeed);
}

int TFakeSongs::CutAnswers() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCut;
}

// Ends about half of the answers early once CutAtRandom was called. It takes over a finished body,
// so it has to run after set_content.
void TFakeSongs::MaybeCut(httplib::Response& ARes) {
    const size_t total = ARes.body.size();
    size_t cut = total;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FCutting || total == 0)
            return;
        // The draw covers twice the length. For 100 bytes it is 0 to 199: 30 sends 30 bytes and
        // then drops the connection, while 100 or more leaves the answer whole. An empty body has
        // returned already, as 2 * total - 1 would wrap around.
        cut = std::uniform_int_distribution<size_t>(0, 2 * total - 1)(FRng);
        if (cut >= total)
            return;
        ++FCut;
    }
    // The provider runs after the handler has returned, so the bytes move into a shared buffer
    // that the lambda keeps alive.
    auto body = std::make_shared<std::string>(std::move(ARes.body));
    ARes.body.clear();
    // Headers are a multimap, so the old type is removed before the provider brings its own. A cut
    // JSON answer therefore goes out as application/octet-stream.
    ARes.headers.erase("Content-Type");
    ARes.set_content_provider(total, "application/octet-stream",
                              [body, cut](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                  // The header has promised total bytes; returning false after
                                  // only cut of them makes httplib close the connection, which the
                                  // client sees as a broken transfer.
                                  if (AOffset >= cut)
                                      return false; // the connection ends here
                                  ASink.write(body->data() + AOffset, std::min(ALength, cut - AOffset));
                                  return true;
                              });
}

void TFakeSongs::AnswerData(const httplib::Request& AReq, httplib::Response& ARes) {
    const std::string hash = AReq.get_param_value("hash");
    TData kind;
    std::string base;
    // Null when no fields were set for the hash. A copy is taken because a test may replace the
    // fields while the answer is being built without the lock.
    std::unique_ptr<TSongFields> fields;
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FDataCount[hash];
        kind = Take(FData, hash, TData::PlayUrl);
        base = FPlayUrlBase;
        const auto it = FFields.find(hash);
        if (it != FFields.end())
            fields = std::make_unique<TSongFields>(it->second);
    }
    if (base.empty())
        base = FService.BaseUrl().toStdString();
    const std::string url = base + "/audio/" + hash + ".mp3";
    std::string escaped;
    for (const char c : url) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    // The start of the answer, left open after a comma: each case that uses it must add at least
    // one more member and close both braces.
    std::string head = R"({"status":1,"err_code":0,"data":{"hash":")" + hash + R"(",)";
    if (fields) {
        const std::pair<const char*, const std::string*> members[] = {{"song_name", &fields->Title},
                                                                      {"author_name", &fields->Singer},
                                                                      {"album_name", &fields->Album},
                                                                      {"img", &fields->Img},
                                                                      {"lyrics", &fields->Lyrics}};
        // Empty fields are left out altogether, so a test can check how a client does without a
        // title or cover rather than with an empty one.
        for (const auto& [name, value] : members)
            if (!value->empty())
                head += std::string("\"") + name + "\":\"" + JsonString(*value) + "\",";
        head += R"("bitrate":32,"timelength":)" + std::to_string(fields->TimeLengthMs) + ",";
    } else {
        head += R"("timelength":200000,)";
    }
    switch (kind) {
    case TData::PlayUrl:
        ARes.set_content(head + R"("play_url":")" + escaped + R"("}})", "application/json");
        break;
    case TData::EmptyUrl:
        ARes.set_content(head + R"("play_url":""}})", "application/json");
        break;
    case TData::NoUrl:
        ARes.set_content(R"({"status":0,"data":[]})", "application/json");
        break;
    case TData::Refused30020:
        ARes.set_content(R"({"status":0,"err_code":30020,"data":{"SSA-HMID":"5f1e","privilege":0}})",
                         "application/json");
        break;
    case TData::Refused20010:
        ARes.set_content(R"({"status":0,"err_code":20010,"data":[]})", "application/json");
        break;
    case TData::Verify20028:
        ARes.set_content(R"({"status":0,"errcode":20028,"error":"本次请求需要验证","data":[]})", "application/json");
        break;
    // Has an empty address just as EmptyUrl does, and differs only in the privilege member.
    case TData::Paid:
        ARes.set_content(head + R"("privilege":10,"play_url":""}})", "application/json");
        break;
    // The address works and leads to the same audio as PlayUrl; only the members before it mark
    // the song as a piece, from 0 to 60000 ms.
    case TData::Preview:
        ARes.set_content(head + R"("is_free_part":1,"trans_param":{"hash_offset":{"start_ms":0,"end_ms":60000}},)" +
                             R"("play_url":")" + escaped + R"("}})",
                         "application/json");
        break;
    case TData::Flood:
        // The refusal is in the body under HTTP status 200, whereas Status429 below says it
        // through the status with no JSON at all.
        ARes.set_content(R"({"status":0,"errcode":1002,"error":"operating too frequently","data":[]})",
                         "application/json");
        break;
    case TData::Status429:
        ARes.status = 429;
        ARes.set_content("Too Many Requests", "text/plain");
        break;
    }
    // Applies to each kind, so refusals can be cut as well as good answers.
    MaybeCut(ARes);
}

void TFakeSongs::AnswerInfo(const httplib::Request& AReq, httplib::Response& ARes) {
    const std::string hash = AReq.get_param_value("hash");
    TInfo kind;
    std::string base;
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FInfoCount[hash];
        // Without a script this route has no address to offer, so a client gets one from
        // AnswerData alone unless SetInfo says otherwise.
        kind = Take(FInfo, hash, TInfo::NoUrl);
        base = FPlayUrlBase;
    }
    if (base.empty())
        base = FService.BaseUrl().toStdString();
    const std::string audio = base + "/audio/" + hash + ".mp3";
    // Members without the enclosing braces, ending in a comma for the case to go on from. The
    // cover address keeps {size} as literal text for the client to fill in, and leads to a 404
    // unless ServeCover was given that name. timeLength is 200 here, where AnswerData's default
    // timelength is 200000.
    const std::string song = R"("songName":"移动端歌名","singerName":"移动端歌手","fileName":"移动端歌手 - 移动端歌名",)"
                             R"("album_img":")" + base + R"(/cover/none-{size}.jpg","bitRate":128,"timeLength":200,)"
                             R"("extra":{"128hash":")" + hash + R"("},)";
    switch (kind) {
    case TInfo::NoUrl:
        ARes.set_content(R"({"status":1,"url":"","backup_url":[]})", "application/json");
        break;
    case TInfo::Url:
        ARes.set_content("{" + song + R"("status":1,"url":")" + audio + R"(","backup_url":[]})", "application/json");
        break;
    case TInfo::UrlAsHtml:
        // The same JSON as Url under an HTML type, for a client that must go by the content and
        // not by the header.
        ARes.set_content("{" + song + R"("status":1,"url":")" + audio + R"(","backup_url":[]})",
                         "text/html; charset=utf-8");
        break;
    case TInfo::RefusedFirst:
        // The first address is on the /refused/ route, which answers 403; the one that works comes
        // only in backup_url, so a client has to try the second.
        ARes.set_content("{" + song + R"("status":1,"url":")" + base + "/refused/" + hash + R"(.mp3","backup_url":[")" +
                             audio + R"("]})",
                         "application/json");
        break;
    case TInfo::Paid:
        ARes.set_content(R"({"status":0,"error":"需要付费","errcode":0})", "application/json");
        break;
    }
}

// Notes the request and picks its answer under the lock, waits at the gate without it, and then
// sends shared bytes in pieces or the song's own bytes as a body.
void TFakeSongs::AnswerAudio(const httplib::Request& AReq, const std::string& AHash, httplib::Response& ARes) {
    TAudio kind;
    bool hold = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FAudioCount[AHash];
        FRangesAsked[AHash].push_back(AReq.get_header_value("Range"));
        // The tag is the hash and its version: "abc-0" until the bytes are first set and "abc-1"
        // after that. The quotes are part of the value, and If-Range is compared with them
        // included.
        const std::string etag = "\"" + AHash + "-" + std::to_string(FAudioVersion[AHash]) + "\"";
        ARes.set_header("ETag", etag);
        // cpp-httplib answers a request's ranges from whatever body the
        // handler gives (status 206, Content-Range); a server without ranges,
        // or If-Range naming another version, sends the whole file instead.
        // The request is this handler's own until it returns.
        if (!FRanges || (AReq.has_header("If-Range") && AReq.get_header_value("If-Range") != etag))
            const_cast<httplib::Request&>(AReq).ranges.clear();
        kind = Take(FAudio, AHash, TAudio::Whole);
        hold = FHold;
        if (hold && FPass > 0) {
            --FPass;
            hold = false;
        }
        // Counted before the gate and taken off right after it, so Inside and Peak show requests
        // waiting together, not bodies still being sent.
        ++FInside;
        FPeak = std::max(FPeak, FInside);
    }
    // FLock must be free here: HoldAudio(false) takes it before opening the gate, and would block
    // for good if a waiting handler held it.
    if (hold)
        FGate.Wait();
    {
        std::lock_guard<std::mutex> lock(FLock);
        --FInside;
    }
    std::shared_ptr<const std::string> shared;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto it = FSharedBytes.find(AHash);
        if (it != FSharedBytes.end())
            shared = it->second;
    }
    // The status kinds go on to the switch below, even for a hash with shared bytes.
    if (shared && (kind == TAudio::Whole || kind == TAudio::Cut)) {
        // In pieces from the shared bytes; a cut answer ends halfway, as below.
        const size_t end = kind == TAudio::Whole ? shared->size() : shared->size() / 2;
        ARes.set_content_provider(shared->size(), "application/octet-stream",
                                  [shared, end](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                      if (AOffset >= end)
                                          return false;
                                      // At most 64 KiB a call; httplib calls again with a higher
                                      // offset until the promised size is reached or false is
                                      // returned. The captured pointer keeps the buffer alive
                                      // until then, even if a test replaces it.
                                      const size_t n = std::min<size_t>({ALength, end - AOffset, 64 * 1024});
                                      return ASink.write(shared->data() + AOffset, n);
                                  });
        return;
    }
    // SongBytes locks FLock itself, so it must be called with the lock released.
    const std::string bytes = SongBytes(AHash);
    switch (kind) {
    case TAudio::Whole:
        ARes.set_content(bytes, "application/octet-stream");
        MaybeCut(ARes);
        break;
    case TAudio::Cut: {
        // The length header promises every byte; half of them come, then the
        // connection ends.
        const size_t total = bytes.size();
        ARes.set_content_provider(total, "application/octet-stream",
                                  [bytes](size_t AOffset, size_t, httplib::DataSink& ASink) {
                                      // For 1001 bytes the half is 500: the first call sends bytes
                                      // 0 to 499, the next starts at 500 and returns false. The
                                      // point is fixed, unlike the random one of MaybeCut.
                                      if (AOffset >= bytes.size() / 2)
                                          return false;
                                      ASink.write(bytes.data() + AOffset, bytes.size() / 2 - AOffset);
                                      return true;
                                  });
        break;
    }
    case TAudio::Status404:
    case TAudio::Status503:
    case TAudio::Status429:
        ARes.status = kind == TAudio::Status404 ? 404 : kind == TAudio::Status503 ? 503 : 429;
        ARes.set_content("no", "text/plain");
        break;
    }
}

void TFakeSongs::AnswerCover(const std::string& AName, httplib::Response& ARes) {
    TCover kind;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Counted before the name is looked up, so requests for unknown covers are in
        // CoverRequests too.
        ++FCoverCount;
        const auto it = FCovers.find(AName);
        if (it == FCovers.end()) {
            ARes.status = 404;
            ARes.set_content("no such cover", "text/plain");
            return;
        }
        kind = it->second;
    }
    const std::string page = "<!DOCTYPE html><html><body>not a picture</body></html>";
    // One byte over the 5 MiB that a cover may have, starting as a JPEG does.
    const auto tooLarge = [] {
        std::string bytes = DataFile("cover.jpg");
        bytes.resize(5 * 1024 * 1024 + 1, '\0');
        return std::make_shared<const std::string>(std::move(bytes));
    };
    switch (kind) {
    case TCover::Jpeg:
        ARes.set_content(DataFile("cover.jpg"), "image/jpeg");
        break;
    case TCover::Png:
        ARes.set_content(DataFile("cover.png"), "image/png");
        break;
    case TCover::JpegAsBytes:
        ARes.set_content(DataFile("cover.jpg"), "application/octet-stream");
        break;
    case TCover::NotFound:
        ARes.status = 404;
        ARes.set_content("not found", "text/plain");
        break;
    case TCover::NotImage:
        ARes.set_content(page, "text/html");
        break;
    case TCover::HtmlAsJpeg:
        ARes.set_content(page, "image/jpeg");
        break;
    case TCover::TooLarge:
        // The whole size, 5242881 bytes, stands in the length header, so a client can refuse it
        // before reading the body.
        ARes.set_content(*tooLarge(), "image/jpeg");
        break;
    case TCover::TooLargeChunked: {
        const auto bytes = tooLarge();
        // Sent in chunks without a length header, so a client finds out that the cover is too
        // large only by counting what arrives. done() sends the closing chunk, which makes this a
        // complete answer.
        ARes.set_chunked_content_provider("image/jpeg", [bytes](size_t AOffset, httplib::DataSink& ASink) {
            if (AOffset >= bytes->size()) {
                ASink.done();
                return true;
            }
            return ASink.write(bytes->data() + AOffset, std::min<size_t>(64 * 1024, bytes->size() - AOffset));
        });
        break;
    }
    case TCover::AnnouncedTooLarge: {
        const std::string first = DataFile("cover.jpg") + std::string(1024, '\0');
        // Announces 6 MiB but sends only the picture and 1024 zero bytes, then keeps the
        // connection open. A client that goes by the length header gives up at once; one that
        // waits for more is held until the gate opens in the destructor.
        ARes.set_content_provider(6 * 1024 * 1024, "image/jpeg",
                                  [this, first](size_t AOffset, size_t, httplib::DataSink& ASink) {
                                      if (AOffset == 0)
                                          return ASink.write(first.data(), first.size());
                                      FCoverGate.Wait();
                                      return false;
                                  });
        break;
    }
    }
}

// A momentary number that changes as requests come and go; a test that wants to see a given number
// at the gate holds the audio first.
int TFakeSongs::Inside() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FInside;
}

int TFakeSongs::Peak() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FPeak;
}

// A hash that was not asked for gives 0 and no new entry in the map. DataRequests and
// AudioRequests work alike.
int TFakeSongs::InfoRequests(const std::string& AHash) const {
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FInfoCount.find(AHash);
    return it == FInfoCount.end() ? 0 : it->second;
}

int TFakeSongs::DataRequests(const std::string& AHash) const {
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FDataCount.find(AHash);
    return it == FDataCount.end() ? 0 : it->second;
}

int TFakeSongs::AudioRequests(const std::string& AHash) const {
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FAudioCount.find(AHash);
    return it == FAudioCount.end() ? 0 : it->second;
}

// Sums over all hashes, so a repeated request for one song counts each time; a request that sent
// no hash is counted under the empty one.
int TFakeSongs::AllDataRequests() const {
    std::lock_guard<std::mutex> lock(FLock);
    int n = 0;
    for (const auto& [hash, count] : FDataCount)
        n += count;
    return n;
}

int TFakeSongs::AllAudioRequests() const {
    std::lock_guard<std::mutex> lock(FLock);
    int n = 0;
    for (const auto& [hash, count] : FAudioCount)
        n += count;
    return n;
}
