#pragma once
// Error types shared by every layer. Failures that reach the user are turned
// into message texts by the caller; these carry the text until then.
#include <QByteArray>
#include <QString>
#include <exception>

// General error with a message text (the message is what the user sees).
class Exception : public std::exception {
public:
    explicit Exception(QString AMessage) : FMessage(std::move(AMessage)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The silent abort: raised after a failure has already been reported to the
// user. Job runners swallow it without a further message.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// A text that should have been a number (hexadecimal escapes and the like).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A request that could not be sent or completed (name resolution, refused
// connection, time-out, TLS, too many redirects, bad URL, ...).
class ENetHTTPClientException : public Exception {
public:
    using Exception::Exception;
    // ANoAnswer: nothing came back at all (no such host, refused, no TLS,
    // time-out or an empty reply), as against an answer cut short.
    ENetHTTPClientException(const QString& AMessage, bool ANoAnswer, bool AUnreachable = false)
        : Exception(AMessage), FNoAnswer(ANoAnswer || AUnreachable), FUnreachable(AUnreachable) {}
    bool NoAnswer() const { return FNoAnswer; }
    // The host could not be reached at all: its name did not resolve, or no
    // connection to it could be made (refused, or timed out before it was
    // made).
    bool Unreachable() const { return FUnreachable; }

private:
    bool FNoAnswer = false;
    bool FUnreachable = false;
};

// A request for the rest of a body (TNetHTTPClient::GetResumable) that the
// server answered with something else: the whole body, another part, another
// version of it. Nothing of that answer's body was taken.
class ENetNotTheRest : public ENetHTTPClientException {
public:
    using ENetHTTPClientException::ENetHTTPClientException;
};
