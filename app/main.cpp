// The program: one window; when it is gone, whatever still runs in the
// background (a playlist fetch nobody waits for) is stopped before exit.
#include "app/Main.h"
#include "platform/CurlGlobal.h"
#include "platform/NetHttpClient.h"
#include "platform/QLog.h"
#include "platform/QWorker.h"

#include <QApplication>

int main(int argc, char** argv) {
    TCurlGlobal curl; // before any thread starts
    int rc = 0;
    {
        QApplication app(argc, argv);
        {
            TForm_Main form;
            form.show();
            rc = app.exec();
        }
        // A fetch that is still running fails at once; its handlers hand
        // nothing to the window any more.
        NetHttpAbortAll();
        TQWorkers::Instance().Clear(false);
        TQWorkers::Instance().WaitForIdle(30000);
        TQLog::Instance().Shutdown();
    }
    return rc;
}
