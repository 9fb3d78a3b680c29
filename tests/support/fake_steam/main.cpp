// Stand-in for the Steam client's main process: it does nothing and runs
// until it is killed. Tests start copies of it under the names they need
// ("steam", "steam.exe", "STEAM.EXE", "steamservice.exe", ...).
#ifdef _WIN32
#include <windows.h>

int main() {
    for (;;) Sleep(INFINITE);
}
#else
#include <unistd.h>

int main() {
    for (;;) pause();
}
#endif
