#pragma once
// The last step of the program, window or command line: what still runs in
// the background once the face is done.

// Running transfers fail at once, queued jobs are dropped, what still runs
// gets AWaitMsecs to end, the transfer thread kept for later requests ends
// with its connections, and the log is written out and closed. False when
// jobs were still running.
bool StopBackgroundWork(int AWaitMsecs);
