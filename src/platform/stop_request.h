// The user's request to end a program that runs in the foreground of a
// terminal: Linux, SIGINT (Ctrl+C), SIGTERM and SIGHUP (the terminal
// closed); Windows, Ctrl+C, Ctrl+Break and the closing of the console
// window, log-off or shut-down.
#pragma once

namespace tw::platform {

// From now on such a request no longer ends the process at once; it sets
// the flag that stop_requested reads. Call once.
void catch_stop_requests();
bool stop_requested();
// The program has finished ending (its workers are gone). On Windows the
// console's close handler waits for this, since the system ends the process
// as soon as the handler returns; elsewhere it does nothing.
void stop_finished();

}  // namespace tw::platform
