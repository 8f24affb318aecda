#pragma once
// The last step of the program, window or command line: what still runs in
// the background once the face is done.

// Running transfers fail at once, queued jobs are dropped, what still runs
// gets AWaitMsecs to end, and the log is written out and closed. False when
// jobs were still running.
bool StopBackgroundWork(int AWaitMsecs);
