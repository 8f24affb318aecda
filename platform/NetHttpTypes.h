#pragma once
// What a request of TNetHTTPClient (platform/NetHttpClient.h) shares with its
// caller and with the client's private half: how far a body has come, the
// proxy of a session, and the last answer a request got.
#include "platform/HttpMessage.h"

#include <QString>

#include <atomic>

// How far the body of a running request has come. Written by the transfer,
// read by anyone.
struct TTransferProgress {
    std::atomic<qint64> Received{0};
    std::atomic<qint64> Total{-1}; // the announced length; -1 while unknown
};

struct TProxySettings {
    QString Host;
    int Port = 0;
    QString Scheme;
    QString UserName;
    QString Password;
};

// The status and headers of the last answer a request got.
struct TNetLastAnswer {
    int Status = 0;
    TNetHeaders Headers;
};
