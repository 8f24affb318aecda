#pragma once
// Audio that comes half at once and the rest when the test opens the gate:
// a song held mid-transfer. Registered on the fake service before the fake
// songs, so its route answers first.
#include "tests/support/FakeService.h"
#include "tests/support/MpegFrames.h"
#include "tests/support/TestGate.h"

#include <string>

struct THeldAudio {
    // MPEG audio of 400 KiB.
    const std::string Bytes = MpegFramesOfSize(400 * 1024);
    // ARoute: the audio addresses held, a pattern of the fake service's routes.
    THeldAudio(TFakeService& AService, const std::string& ARoute) {
        AService.Server().Get(ARoute, [this](const httplib::Request&, httplib::Response& res) {
            const size_t size = Bytes.size();
            res.set_content_provider(size, "audio/mpeg", [this, size](size_t AOffset, size_t, httplib::DataSink& ASink) {
                if (AOffset >= size / 2) {
                    Gate.Wait();
                    return ASink.write(Bytes.data() + AOffset, size - AOffset);
                }
                return ASink.write(Bytes.data(), size / 2);
            });
        });
    }
    TGate Gate;
};
