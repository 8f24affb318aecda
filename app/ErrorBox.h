#pragma once
// The error box of the program: how an error that no one turned into a
// message reaches the user. Tests replace it so no modal box blocks them.
#include <QString>

#include <functional>

using TErrorBoxHook = std::function<void(const QString& AMsg)>;

// Shows AMsg in a modal error box in the interface's language (or hands that
// text to the hook, when one is set) and writes it to the log as it was
// made, "错误框：<AMsg>".
void ShowErrorBox(const QString& AMsg);

// Replaces the box by AHook; an empty hook restores the box. UI thread.
void SetErrorBoxHook(TErrorBoxHook AHook);
