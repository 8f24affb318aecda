#pragma once
// How many songs a run downloads at once: the window's always, the command
// line's unless --jobs says otherwise.
constexpr int KSongsAtOnce = 5;
