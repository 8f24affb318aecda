// The program: one window; when it is gone, whatever still runs in the
// background (a playlist fetch nobody waits for) is stopped before exit.
#include "app/Main.h"
#include "platform/CurlGlobal.h"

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
        StopBackgroundWork(30000);
    }
    return rc;
}
