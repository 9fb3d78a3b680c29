#!/bin/sh
# Runs a test program in a private process namespace where one can be made,
# so that it sees its own processes only: a user's Steam client (or any
# other process named "steam") on the machine can't change its results.
# Where none can be made (no privilege for it), the program runs as it is
# with TW_SHARED_PIDS=1, and its tests that would see such a process skip.
# The first process of a namespace collects its orphans and shrugs off
# signals without a handler: a shell takes that part, not the test program.
# When ctest ends the run (a time-out), everything inside ends with it.
if unshare --pid --fork --mount-proc --kill-child true 2>/dev/null; then
    exec unshare --pid --fork --mount-proc --kill-child sh -c '"$@" & wait $!' reaper "$@"
fi
TW_SHARED_PIDS=1 exec "$@"
