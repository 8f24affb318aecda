#include "platform/IniFile.h"

#include "platform/Exceptions.h"
#include "platform/WholeNumber.h"

#include <QAnyStringView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUtf8StringView>

#include <cstring>

namespace {

const char GUtf8Bom[] = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One line of the file: [Start, End) is its text without the line break;
// Next is where the following line starts.
struct TLine {
    qsizetype Start = 0;
    qsizetype End = 0;
    qsizetype Next = 0;
};

// Walks the lines of the file's bytes; LF, CRLF and a lone CR end a line.
class TLineReader {
public:
    explicit TLineReader(const QByteArray& AData) : FData(AData) {
        if (FData.startsWith(GUtf8Bom))
            FPos = 3;
    }
    bool NextLine(TLine& ALine) {
        const qsizetype n = FData.size();
        if (FPos >= n)
            return false;
        const char* p = FData.constData();
        qsizetype end = FPos;
        while (end < n && p[end] != '\n' && p[end] != '\r')
            ++end;
        qsizetype next = end;
        if (next < n)
            next += (p[next] == '\r' && next + 1 < n && p[next + 1] == '\n') ? 2 : 1;
        ALine = {FPos, end, next};
        FPos = next;
        return true;
    }

private:
    const QByteArray& FData;
    qsizetype FPos = 0;
};

void Trim(const char* p, qsizetype& AStart, qsizetype& AEnd) {
    while (AStart < AEnd && IsBlank(p[AStart]))
        ++AStart;
    while (AEnd > AStart && IsBlank(p[AEnd - 1]))
        --AEnd;
}

bool SameName(const char* p, qsizetype AStart, qsizetype AEnd, const QString& AName) {
    return QAnyStringView::compare(QUtf8StringView(p + AStart, AEnd - AStart), QStringView(AName),
                                   Qt::CaseInsensitive) == 0;
}

// Where a section and a key are in the file.
struct TLocation {
    bool SectionFound = false;
    // End of the last non-blank line of the first matching section (its
    // header when it has no other line), and whether that line has a break.
    qsizetype SectionTailEnd = 0;
    qsizetype SectionTailNext = 0;
    bool KeyFound = false;
    TLine KeyLine;
    qsizetype ValueStart = 0; // raw value bytes, blanks trimmed
    qsizetype ValueEnd = 0;
};

// First matching key wins; same-named sections after the first are searched
// too, in file order.
TLocation Locate(const QByteArray& AData, const QString& ASection, const QString& AIdent) {
    TLocation loc;
    const char* p = AData.constData();
    TLineReader reader(AData);
    TLine line;
    bool inSection = false;
    bool inFirstSection = false;
    while (reader.NextLine(line)) {
        qsizetype a = line.Start;
        qsizetype b = line.End;
        Trim(p, a, b);
        if (a == b)
            continue;
        if (p[a] == '[') {
            qsizetype nameEnd = a + 1;
            while (nameEnd < b && p[nameEnd] != ']')
                ++nameEnd;
            qsizetype nameStart = a + 1;
            Trim(p, nameStart, nameEnd);
            inSection = SameName(p, nameStart, nameEnd, ASection);
            inFirstSection = inSection && !loc.SectionFound;
            if (inFirstSection) {
                loc.SectionFound = true;
                loc.SectionTailEnd = line.End;
                loc.SectionTailNext = line.Next;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (inFirstSection) {
            loc.SectionTailEnd = line.End;
            loc.SectionTailNext = line.Next;
        }
        if (p[a] == ';')
            continue;
        // Searched within this line only: the scan stays linear in the file.
        const void* hit = std::memchr(p + a, '=', static_cast<size_t>(b - a));
        if (!hit)
            continue; // not an entry
        const qsizetype eq = static_cast<const char*>(hit) - p;
        qsizetype keyEnd = eq;
        qsizetype keyStart = a;
        Trim(p, keyStart, keyEnd);
        if (!SameName(p, keyStart, keyEnd, AIdent))
            continue;
        loc.KeyFound = true;
        loc.KeyLine = line;
        loc.ValueStart = eq + 1;
        loc.ValueEnd = b;
        Trim(p, loc.ValueStart, loc.ValueEnd);
        break;
    }
    return loc;
}

// The line break the file already uses (LF for a new file).
QByteArray LineBreakOf(const QByteArray& AData) {
    const qsizetype i = AData.indexOf('\n');
    if (i > 0 && AData[i - 1] == '\r')
        return QByteArrayLiteral("\r\n");
    if (i < 0 && AData.contains('\r'))
        return QByteArrayLiteral("\r");
    return QByteArrayLiteral("\n");
}

bool EndsWithBreak(const QByteArray& AData) {
    return AData.endsWith('\n') || AData.endsWith('\r');
}

enum class TLoad { Missing, Loaded, Failed };

TLoad LoadFile(const QString& APath, QByteArray& AData) {
    const QFileInfo info(APath);
    if (!info.exists())
        return TLoad::Missing;
    // Only regular files: a device or a pipe could be endless.
    if (!info.isFile())
        return TLoad::Failed;
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return TLoad::Failed;
    AData = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return TLoad::Failed;
    return TLoad::Loaded;
}

} // namespace

QString IniEncodeValue(const QString& AValue) {
    QString value = AValue;
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const QChar last = value.back();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    const bool quoted =
        value.size() >= 2 && first == last && (first == QLatin1Char('"') || first == QLatin1Char('\''));
    if (blank(first) || blank(last) || quoted)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QString IniDecodeValue(const QByteArray& ARaw) {
    const char* p = ARaw.constData();
    qsizetype a = 0;
    qsizetype b = ARaw.size();
    Trim(p, a, b);
    if (b - a >= 2 && p[a] == p[b - 1] && (p[a] == '"' || p[a] == '\'')) {
        ++a;
        --b;
    }
    // Not QString::fromUtf8: it drops a leading U+FEFF as a byte-order mark,
    // and here it is the value's first character.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(p + a, b - a));
}

struct TIniFile::TBatch {
    TLoad Load = TLoad::Missing;
    QByteArray Data;
    bool Written = false;
};

TIniFile::TIniFile(QString AFileName) : FFileName(std::move(AFileName)) {}

// Outside a batch every write is on disk when it returns; a batch still open
// here is dropped with its writes.
TIniFile::~TIniFile() = default;

bool TIniFile::Contents(QByteArray& AData) const {
    if (FBatch) {
        if (FBatch->Load != TLoad::Loaded)
            return false;
        AData = FBatch->Data;
        return true;
    }
    return LoadFile(FFileName, AData) == TLoad::Loaded;
}

QString TIniFile::ReadString(const QString& ASection, const QString& AIdent, const QString& ADefault) const {
    QByteArray data;
    if (!Contents(data))
        return ADefault;
    const TLocation loc = Locate(data, ASection, AIdent);
    if (!loc.KeyFound)
        return ADefault;
    QString value = IniDecodeValue(
        QByteArray::fromRawData(data.constData() + loc.ValueStart, loc.ValueEnd - loc.ValueStart));
    if (value.size() > MaxValueLength) {
        qsizetype cut = MaxValueLength;
        if (value.at(cut - 1).isHighSurrogate() && value.at(cut).isLowSurrogate())
            --cut; // keep the pair whole rather than leave half a character
        value.truncate(cut);
    }
    return value;
}

int TIniFile::ReadInteger(const QString& ASection, const QString& AIdent, int ADefault) const {
    return ReadWholeNumberDef(ReadString(ASection, AIdent, QString()), ADefault);
}

bool TIniFile::ReadBool(const QString& ASection, const QString& AIdent, bool ADefault) const {
    return ReadInteger(ASection, AIdent, ADefault ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& ASection, const QString& AIdent, const QString& AValue) {
    if (FBatch) {
        if (FBatch->Load == TLoad::Failed)
            RaiseWriteError(QString()); // rewriting it would lose what we could not read
        SetEntry(FBatch->Data, ASection, AIdent, AValue);
        FBatch->Written = true;
        return;
    }
    TIniBatch one(*this);
    WriteString(ASection, AIdent, AValue);
    one.Commit();
}

void TIniFile::SetEntry(QByteArray& AData, const QString& ASection, const QString& AIdent, const QString& AValue) {
    const QByteArray nl = LineBreakOf(AData);
    const QByteArray entry = AIdent.toUtf8() + '=' + IniEncodeValue(AValue).toUtf8();
    const TLocation loc = Locate(AData, ASection, AIdent);
    if (loc.KeyFound) {
        AData.replace(loc.KeyLine.Start, loc.KeyLine.End - loc.KeyLine.Start, entry);
    } else if (loc.SectionFound) {
        const bool hasBreak = loc.SectionTailNext > loc.SectionTailEnd;
        AData.insert(loc.SectionTailNext, (hasBreak ? QByteArray() : nl) + entry + nl);
    } else {
        const bool bomOnly = AData.size() == 3 && AData.startsWith(GUtf8Bom);
        if (!AData.isEmpty() && !bomOnly && !EndsWithBreak(AData))
            AData += nl;
        AData += '[' + ASection.toUtf8() + ']' + nl + entry + nl;
    }
}

void TIniFile::Save(const QByteArray& AData) const {
    // The folder of a first save (the user's config folder, a new data
    // folder) may not exist yet; when it cannot be made, opening says why.
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    // The new contents go to a temporary file that replaces the old one only
    // once it is whole; on any failure it is dropped with `file`.
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly))
        RaiseWriteError(file.errorString());
    if (file.write(AData) != AData.size())
        RaiseWriteError(file.errorString());
    if (!file.commit())
        RaiseWriteError(file.errorString());
}

void TIniFile::BeginBatch() {
    auto batch = std::make_unique<TBatch>();
    batch->Load = LoadFile(FFileName, batch->Data);
    FBatch = std::move(batch);
}

void TIniFile::CommitBatch() {
    const std::unique_ptr<TBatch> batch = std::move(FBatch);
    if (batch && batch->Written)
        Save(batch->Data);
}

void TIniFile::EndBatch() {
    FBatch.reset();
}

void TIniFile::WriteInteger(const QString& ASection, const QString& AIdent, int AValue) {
    WriteString(ASection, AIdent, QString::number(AValue));
}

void TIniFile::WriteBool(const QString& ASection, const QString& AIdent, bool AValue) {
    WriteString(ASection, AIdent, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::RaiseWriteError(const QString& AReason) const {
    throw Exception(IniWriteErrorText(FFileName, AReason));
}

TIniBatch::TIniBatch(TIniFile& AIni) : FIni(AIni), FOwner(!AIni.InBatch()) {
    if (FOwner)
        FIni.BeginBatch();
}

TIniBatch::~TIniBatch() {
    if (FOwner && !FDone)
        FIni.EndBatch();
}

void TIniBatch::Commit() {
    if (!FOwner || FDone)
        return;
    FDone = true;
    FIni.CommitBatch();
}

QString IniWriteErrorText(const QString& APath, const QString& AReason) {
    // Message templates: the window shows them in its language.
    return AReason.isEmpty()
               ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法保存设置文件 \"%1\"。请确认这个文件夹可以写入，"
                                                             "或者用 --data-dir 选项另选一个可以写入的文件夹。"))
                     .arg(APath)
               : QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法保存设置文件 \"%1\"。请确认这个文件夹可以写入，"
                                                             "或者用 --data-dir 选项另选一个可以写入的文件夹。（%2）"))
                     .arg(APath, AReason);
}
