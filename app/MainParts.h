#pragma once
// What the parts of TForm_Main (Main.cpp, MainControls.cpp, MainRun.cpp) share:
// the song list's columns and the way an event handler reports its errors.
#include "app/ErrorBox.h"
#include "platform/Exceptions.h"

#include <QString>
#include <QUrl>

#include <exception>

// Opens a folder by the desktop's opener, or the tests' stand-in
// (SetFolderOpenerHook); false when it did not open.
bool OpenFolderUrl(const QUrl& AUrl);

namespace MainParts {

// Columns of the song list: the caption at 0, then the five sub-items.
constexpr int KColSongName = 1;
constexpr int KColSinger = 2;
constexpr int KColDuration = 3;
constexpr int KColHash = 4;
constexpr int KColRemark = 5;

// Runs an event handler the way the window's toolkit would: an error that
// escapes it ends the handler and is shown in the error box.
template <class F> void Guarded(F&& AHandler) {
    try {
        AHandler();
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    }
}

} // namespace MainParts
