// The program as the command-line tests run it: the real entry, after two
// settings that only tests may make, read from this copy's environment: the
// test CA (TIVREL_TEST_CA_FILE) and the fake song-data API
// (TIVREL_TEST_API_BASE); TIVREL_TEST_SHORT_PAUSES=1 shortens the run's
// pauses, and TIVREL_TEST_FLOOD_PAUSE_MS then sets the run's pause when the
// service is asked too often. The real program reads none of them.
#include "app/CliEntry.h"
#include "client/ListSource.h"
#include "client/PlaySource.h"
#include "client/ServiceConfig.h"
#include "platform/TrustStore.h"

#include <QString>

#include <chrono>

int main(int argc, char** argv) {
    const QString ca = qEnvironmentVariable("TIVREL_TEST_CA_FILE");
    if (!ca.isEmpty())
        NetHttpAddCaFile(ca);
    TServiceConfig service;
    const QString apiBase = qEnvironmentVariable("TIVREL_TEST_API_BASE");
    if (!apiBase.isEmpty()) {
        for (const TPlaySource& source : DefaultPlaySources())
            service.Addresses[source.Id] = apiBase;
        for (const TListSource& source : DefaultListSources())
            service.Addresses[source.Id] = apiBase;
    }
    if (qEnvironmentVariable("TIVREL_TEST_SHORT_PAUSES") == QStringLiteral("1")) {
        using std::chrono::milliseconds;
        TRunTimings& timings = service.Timings;
        timings.RetryPauses = {milliseconds(10), milliseconds(10), milliseconds(10)};
        timings.FloodPause = milliseconds(10);
        timings.FloodPauseMax = milliseconds(20);
        timings.SongDataPause = milliseconds(10);
        timings.ListPagePause = milliseconds(2);
        const int flood = qEnvironmentVariableIntValue("TIVREL_TEST_FLOOD_PAUSE_MS");
        if (flood > 0) {
            timings.FloodPause = milliseconds(flood);
            timings.FloodPauseMax = milliseconds(flood);
        }
    }
    return TivrelMain(argc, argv, service);
}
