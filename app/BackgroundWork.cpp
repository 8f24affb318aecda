#include "app/BackgroundWork.h"

#include "platform/QLog.h"
#include "platform/QWorker.h"
#include "platform/TransferThread.h"

bool StopBackgroundWork(int AWaitMsecs) {
    // A playlist fetch nobody waits for ends at once; its handlers hand
    // nothing to the (gone) window.
    NetHttpAbortAll();
    TQWorkers::Instance().Clear(false);
    const bool idle = TQWorkers::Instance().WaitForIdle(AWaitMsecs);
    // The kept connections go now, not after their idle time.
    TTransferThread::EndIdle();
    TQLog::Instance().Shutdown();
    return idle;
}
