/*
 * The handler does nothing but set a flag, which the program polls to end in its own time.
 */
#include "platform/stop_request.h"

#include <signal.h>

#include <initializer_list>

namespace tw::platform {

namespace {

volatile sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

}  // namespace

void catch_stop_requests() {
    // Flags stay zero, without SA_RESTART, so a blocking call returns early with EINTR.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool stop_requested() {
    return g_stop != 0;
}

void stop_finished() {}

}  // namespace tw::platform
