#pragma once
// libcurl's process-wide set-up: made once in main (and in the test main)
// before any thread starts, torn down after the last one has ended; a
// transfer thread that nobody holds any more is ended first.
#include "platform/TransferThread.h"

#include <curl/curl.h>

class TCurlGlobal {
public:
    TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~TCurlGlobal() {
        TTransferThread::EndIdle();
        curl_global_cleanup();
    }
    TCurlGlobal(const TCurlGlobal&) = delete;
    TCurlGlobal& operator=(const TCurlGlobal&) = delete;
};
