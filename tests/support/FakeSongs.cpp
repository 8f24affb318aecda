#include "tests/support/FakeSongs.h"

#include <algorithm>
#include <memory>

namespace {

std::string JsonText(const std::string& AText) {
    std::string out;
    for (const char c : AText) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Takes one scripted answer: the kind while its count lasts, else ADefault.
template <class T, class S> T Take(std::map<std::string, S>& AScripts, const std::string& AHash, T ADefault) {
    const auto it = AScripts.find(AHash);
    if (it == AScripts.end() || it->second.Times == 0)
        return ADefault;
    if (it->second.Times > 0)
        --it->second.Times;
    return it->second.Kind;
}

} // namespace

TFakeSongs::TFakeSongs(TFakeService& AService) : FService(AService) {
    FService.Server().Get("/yy/index.php",
                          [this](const httplib::Request& req, httplib::Response& res) { AnswerData(req, res); });
    FService.Server().Get(R"(/audio/([^/]+)\.mp3)", [this](const httplib::Request& req, httplib::Response& res) {
        AnswerAudio(req.matches[1].str(), res);
    });
}

TFakeSongs::~TFakeSongs() {
    FGate.Open();
}

std::string TFakeSongs::SharePage(const std::vector<TFakeSong>& ASongs) {
    std::string page = "<script>var list=[\n";
    for (const TFakeSong& s : ASongs)
        page += "{\"hash\":\"" + JsonText(s.Hash) + "\",\"song_name\":\"" + JsonText(s.Name) + "\",\"author_name\":\"" +
                JsonText(s.Singer) + "\",\"timelength\":" + std::to_string(s.Seconds * 1000) + "},\n";
    return page + "];</script>";
}

void TFakeSongs::ServePage(const std::string& APath, const std::vector<TFakeSong>& ASongs) {
    FService.ServeText(APath, SharePage(ASongs));
}

void TFakeSongs::SetData(const std::string& AHash, TData AData, int ATimes) {
    std::lock_guard<std::mutex> lock(FLock);
    FData[AHash] = {AData, ATimes};
}

void TFakeSongs::SetAudio(const std::string& AHash, TAudio AAudio, int ATimes) {
    std::lock_guard<std::mutex> lock(FLock);
    FAudio[AHash] = {AAudio, ATimes};
}

void TFakeSongs::SetAudioBytes(const std::string& AHash, std::string ABytes) {
    std::lock_guard<std::mutex> lock(FLock);
    FBytes[AHash] = std::move(ABytes);
}

void TFakeSongs::ShareAudioBytes(const std::string& AHash, std::shared_ptr<const std::string> ABytes) {
    std::lock_guard<std::mutex> lock(FLock);
    FSharedBytes[AHash] = std::move(ABytes);
}

void TFakeSongs::SetAudioMaker(std::function<std::string(const std::string&)> AMaker) {
    std::lock_guard<std::mutex> lock(FLock);
    FMaker = std::move(AMaker);
}

std::string TFakeSongs::SongBytes(const std::string& AHash) const {
    std::function<std::string(const std::string&)> maker;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto it = FBytes.find(AHash);
        if (it != FBytes.end())
            return it->second;
        maker = FMaker;
    }
    return maker ? maker(AHash) : AudioBytes(AHash);
}

void TFakeSongs::SetPlayUrlBase(const std::string& ABase) {
    std::lock_guard<std::mutex> lock(FLock);
    FPlayUrlBase = ABase;
}

std::string TFakeSongs::AudioBytes(const std::string& AHash) {
    // Bytes that text handling would damage: zero bytes, high bytes, CR LF.
    std::string bytes = "AUDIO-" + AHash + "\r\n";
    for (size_t i = 0; i < 2048; ++i)
        bytes += char((i * 7 + AHash.size()) & 0xFF);
    return bytes;
}

void TFakeSongs::HoldAudio(bool AHold) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FHold = AHold;
    }
    if (!AHold)
        FGate.Open();
}

void TFakeSongs::LetAudioPass(int ACount) {
    std::lock_guard<std::mutex> lock(FLock);
    FPass = ACount;
}

void TFakeSongs::CutAtRandom(unsigned ASeed) {
    std::lock_guard<std::mutex> lock(FLock);
    FCutting = true;
    FRng.seed(ASeed);
}

int TFakeSongs::CutAnswers() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCut;
}

void TFakeSongs::MaybeCut(httplib::Response& ARes) {
    const size_t total = ARes.body.size();
    size_t cut = total;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FCutting || total == 0)
            return;
        cut = std::uniform_int_distribution<size_t>(0, 2 * total - 1)(FRng);
        if (cut >= total)
            return;
        ++FCut;
    }
    auto body = std::make_shared<std::string>(std::move(ARes.body));
    ARes.body.clear();
    ARes.headers.erase("Content-Type");
    ARes.set_content_provider(total, "application/octet-stream",
                              [body, cut](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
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
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FDataCount[hash];
        kind = Take(FData, hash, TData::PlayUrl);
        base = FPlayUrlBase;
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
    const std::string head = R"({"status":1,"err_code":0,"data":{"hash":")" + hash + R"(","timelength":200000,)";
    switch (kind) {
    case TData::PlayUrl:
        ARes.set_content(head + R"("play_url":")" + escaped + R"("}})", "application/json");
        break;
    case TData::EmptyUrl:
        ARes.set_content(head + R"("play_url":""}})", "application/json");
        break;
    case TData::NoUrl:
        ARes.set_content(R"({"status":0,"err_code":20010,"data":[]})", "application/json");
        break;
    case TData::Preview:
        ARes.set_content(head + R"("is_free_part":1,"trans_param":{"hash_offset":{"start_ms":0,"end_ms":60000}},)" +
                             R"("play_url":")" + escaped + R"("}})",
                         "application/json");
        break;
    case TData::Flood:
        ARes.set_content(R"({"status":0,"errcode":1002,"error":"operating too frequently","data":[]})",
                         "application/json");
        break;
    case TData::Status429:
        ARes.status = 429;
        ARes.set_content("Too Many Requests", "text/plain");
        break;
    }
    MaybeCut(ARes);
}

void TFakeSongs::AnswerAudio(const std::string& AHash, httplib::Response& ARes) {
    TAudio kind;
    bool hold = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FAudioCount[AHash];
        kind = Take(FAudio, AHash, TAudio::Whole);
        hold = FHold;
        if (hold && FPass > 0) {
            --FPass;
            hold = false;
        }
        ++FInside;
        FPeak = std::max(FPeak, FInside);
    }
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
    if (shared && (kind == TAudio::Whole || kind == TAudio::Cut)) {
        // In pieces from the shared bytes; a cut answer ends halfway, as below.
        const size_t end = kind == TAudio::Whole ? shared->size() : shared->size() / 2;
        ARes.set_content_provider(shared->size(), "application/octet-stream",
                                  [shared, end](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                      if (AOffset >= end)
                                          return false;
                                      const size_t n = std::min<size_t>({ALength, end - AOffset, 64 * 1024});
                                      return ASink.write(shared->data() + AOffset, n);
                                  });
        return;
    }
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

int TFakeSongs::Inside() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FInside;
}

int TFakeSongs::Peak() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FPeak;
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
