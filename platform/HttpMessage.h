#pragma once
// What goes over HTTP besides the transfer itself: headers, the request body,
// the response and the standard reason phrases.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

// One header as name and value.
using TNetHeader = QPair<QString, QString>;
using TNetHeaders = QList<TNetHeader>;

// Reason phrase of a status code as HTTP defines it ("Not Found" for 404);
// empty for a code without a standard phrase.
QString StandardStatusText(int AStatusCode);

class THTTPResponse {
public:
    // AMemoryLimit: how far ContentAsString inflates the body (the client's
    // memory limit; below 1, the default).
    THTTPResponse(int AStatusCode, QString AStatusText, TNetHeaders AHeaders, QByteArray AContent,
                  QString AUrl, qint64 AMemoryLimit = 0);

    int StatusCode() const { return FStatusCode; }
    // The reason phrase of the status line, or the standard phrase when the
    // server sent none (HTTP/2 never does).
    QString StatusText() const { return FStatusText; }
    // Value of the first header of that name (any letter case); empty if none.
    QString HeaderValue(const QString& AName) const;
    const TNetHeaders& Headers() const { return FHeaders; }
    // The body exactly as received (not content-decoded). Empty when the body
    // was delivered into a caller's stream.
    const QByteArray& ContentBytes() const { return FContent; }
    // The body as text (DecodeBodyText, within the client's memory limit);
    // raises Exception as that does.
    QString ContentAsString() const;
    // The final URL, after redirects.
    QString Url() const { return FUrl; }

private:
    int FStatusCode;
    QString FStatusText;
    TNetHeaders FHeaders;
    QByteArray FContent;
    QString FUrl;
    qint64 FMemoryLimit;
};

using IHTTPResponse = std::shared_ptr<THTTPResponse>;

// One part of a multipart/form-data body.
struct TMultipartPart {
    QString Name;
    QByteArray Data;
    QString FileName;    // empty: a plain field
    QString ContentType; // empty: none given
};

// The body of a request: none, plain bytes, or multipart/form-data.
struct TNetRequestBody {
    enum class TKind { None, Bytes, Multipart };
    TKind Kind = TKind::None;
    QByteArray Bytes;
    std::vector<TMultipartPart> Parts;

    static TNetRequestBody FromBytes(QByteArray ABytes);
    static TNetRequestBody FromParts(std::vector<TMultipartPart> AParts);
};
