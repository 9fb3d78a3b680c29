/* A process for tests to watch and end: sleeps for the number of seconds in
 * argument 1 (default: until it is killed), then exits with code 0. */
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    long seconds = argc > 1 ? atol(argv[1]) : -1;
    for (long i = 0; seconds < 0 || i < seconds; ++i) {
#ifdef _WIN32
        Sleep(1000);
#else
        sleep(1);
#endif
    }
    return 0;
}
