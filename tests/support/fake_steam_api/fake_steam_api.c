/* Stand-in for the Steamworks API library, for tests and benchmarks only.
 *
 * Built as libsteam_api.so (Linux) and steam_api64.dll (Windows, -static),
 * each in its own folder below the build's tests/support/fake_steam_api/:
 *   fake_steam_api/                   all three exports
 *   fake_steam_api_no_init/           lacks SteamAPI_Init
 *   fake_steam_api_no_shutdown/       lacks SteamAPI_Shutdown
 *   fake_steam_api_no_run_callbacks/  lacks SteamAPI_RunCallbacks
 *   fake_steam_api_flat/              the current generation: SteamAPI_InitFlat,
 *                                     SteamAPI_InitSafe, SteamInternal_SteamAPI_Init,
 *                                     SteamAPI_RunCallbacks, SteamAPI_Shutdown and
 *                                     no SteamAPI_Init
 *   fake_steam_api_safe_only/         the current generation without
 *                                     SteamAPI_InitFlat
 * Tests get the full paths from compile definitions of tw_test_support:
 * TW_FAKE_STEAM_API_PATH, TW_FAKE_STEAM_API_NO_INIT_PATH,
 * TW_FAKE_STEAM_API_NO_SHUTDOWN_PATH, TW_FAKE_STEAM_API_NO_RUN_CALLBACKS_PATH,
 * TW_FAKE_STEAM_API_FLAT_PATH, TW_FAKE_STEAM_API_SAFE_ONLY_PATH
 * (Windows paths such as "Z:/work/..." in the Windows build).
 *
 * Environment, read at every call:
 *   TW_FAKE_STEAM_LOG=<file>  append one line per call, in one write:
 *       "<call> <appid> <pid> <microseconds>\n"
 *     <call> is init (SteamAPI_Init), init_flat (SteamAPI_InitFlat),
 *     init_safe (SteamAPI_InitSafe), init_internal
 *     (SteamInternal_SteamAPI_Init), run_callbacks or shutdown; <appid> is
 *     what the init call read from "steam_appid.txt" in the current directory
 *     ("-" when it could not be read, then also for later calls);
 *     <microseconds> is a monotonic clock shared by all processes of the
 *     machine (CLOCK_MONOTONIC / QueryPerformanceCounter): compare lines,
 *     not against other clocks.
 *   TW_FAKE_STEAM_INIT=fail   SteamAPI_Init and SteamAPI_InitSafe return
 *     false (the Steam client is not running or not logged in).
 *   TW_FAKE_STEAM_INIT_RESULT=<n>  SteamAPI_InitFlat returns n (default 0,
 *     success; 1 failed, 2 no Steam client, 3 version mismatch).
 *   TW_FAKE_STEAM_INIT_MESSAGE=<file>  SteamAPI_InitFlat copies the file's
 *     first 1024 bytes into the caller's message buffer, as they are; a file
 *     of 1024 bytes or more leaves the buffer without a terminating NUL.
 *     Without it the buffer is left untouched.
 *   TW_FAKE_STEAM_STDERR=<n>  every call first writes n bytes to standard
 *     error (lines of 99 'x' and a line feed; the last line may be shorter),
 *     as a chatty library does, and records itself only afterwards; failed
 *     writes are ignored.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define TW_EXPORT __declspec(dllexport)
#else
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#define TW_EXPORT __attribute__((visibility("default")))
#endif

static char appid[32] = "-";

static unsigned long long now_us(void) {
#ifdef _WIN32
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (unsigned long long)(c.QuadPart / f.QuadPart * 1000000ULL +
                                c.QuadPart % f.QuadPart * 1000000ULL / f.QuadPart);
#else
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long long)ts.tv_sec * 1000000ULL + (unsigned long long)ts.tv_nsec / 1000ULL;
#endif
}

static void chatter(void) {
    const char* text = getenv("TW_FAKE_STEAM_STDERR");
    char chunk[4000];
    long left;
    int i;
    if (text == NULL || text[0] == 0) return;
    left = atol(text);
    for (i = 0; i < (int)sizeof chunk; ++i) chunk[i] = (i % 100 == 99) ? '\n' : 'x';
    while (left > 0) {
        long n = left < (long)sizeof chunk ? left : (long)sizeof chunk;
#ifdef _WIN32
        DWORD written = 0;
        if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), chunk, (DWORD)n, &written, NULL)) return;
#else
        if (write(2, chunk, (size_t)n) < 0) return;
#endif
        left -= n;
    }
}

static void record(const char* call) {
    char line[160];
    int n;
#ifdef _WIN32
    const wchar_t* file = _wgetenv(L"TW_FAKE_STEAM_LOG");
    HANDLE h;
    DWORD written;
    if (file == NULL || file[0] == 0) return;
    n = snprintf(line, sizeof line, "%s %s %lu %llu\n", call, appid,
                 (unsigned long)GetCurrentProcessId(), now_us());
    h = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return;
    WriteFile(h, line, (DWORD)n, &written, NULL);
    CloseHandle(h);
#else
    const char* file = getenv("TW_FAKE_STEAM_LOG");
    int fd;
    if (file == NULL || file[0] == 0) return;
    n = snprintf(line, sizeof line, "%s %s %ld %llu\n", call, appid, (long)getpid(), now_us());
    fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (write(fd, line, (size_t)n) < 0) { /* nothing to do */
    }
    close(fd);
#endif
}

#if !defined(TW_FAKE_OMIT_INIT) || defined(TW_FAKE_FLAT)
static void read_appid(void) {
    FILE* f = fopen("steam_appid.txt", "rb");
    size_t n = 0;
    size_t i;
    strcpy(appid, "-");
    if (f == NULL) return;
    n = fread(appid, 1, sizeof appid - 1, f);
    fclose(f);
    appid[n] = 0;
    if (n == 0) strcpy(appid, "-");
    /* Keep the line parseable whatever the file holds. */
    for (i = 0; i < n; ++i)
        if (appid[i] == ' ' || appid[i] == '\n' || appid[i] == '\r') appid[i] = '_';
}

static unsigned char bool_init(const char* call) {
    const char* mode = getenv("TW_FAKE_STEAM_INIT");
    read_appid();
    chatter();
    record(call);
    return (mode != NULL && strcmp(mode, "fail") == 0) ? 0 : 1;
}
#endif

#if !defined(TW_FAKE_OMIT_INIT) && !defined(TW_FAKE_FLAT)
TW_EXPORT unsigned char SteamAPI_Init(void) {
    return bool_init("init");
}
#endif

#if defined(TW_FAKE_FLAT) && !defined(TW_FAKE_OMIT_FLAT)
static void copy_message(char* msg) {
    FILE* f;
#ifdef _WIN32
    const wchar_t* file = _wgetenv(L"TW_FAKE_STEAM_INIT_MESSAGE");
    if (file == NULL || file[0] == 0) return;
    f = _wfopen(file, L"rb");
#else
    const char* file = getenv("TW_FAKE_STEAM_INIT_MESSAGE");
    if (file == NULL || file[0] == 0) return;
    f = fopen(file, "rb");
#endif
    if (f == NULL) return;
    {
        size_t n = fread(msg, 1, 1024, f);
        if (n < 1024) msg[n] = 0;
    }
    fclose(f);
}

/* ESteamAPIInitResult SteamAPI_InitFlat(SteamErrMsg* pOutErrMsg) */
TW_EXPORT int SteamAPI_InitFlat(char (*msg)[1024]) {
    const char* result = getenv("TW_FAKE_STEAM_INIT_RESULT");
    read_appid();
    chatter();
    record("init_flat");
    if (msg != NULL) copy_message(*msg);
    return result != NULL ? atoi(result) : 0;
}
#endif

#ifdef TW_FAKE_FLAT
TW_EXPORT unsigned char SteamAPI_InitSafe(void) {
    return bool_init("init_safe");
}

/* Called by the SDK header's inline SteamAPI_Init; never by the worker. */
TW_EXPORT int SteamInternal_SteamAPI_Init(const char* versions, char (*msg)[1024]) {
    (void)versions;
    (void)msg;
    read_appid();
    record("init_internal");
    return 1;
}
#endif

#ifndef TW_FAKE_OMIT_RUN_CALLBACKS
TW_EXPORT void SteamAPI_RunCallbacks(void) {
    chatter();
    record("run_callbacks");
}
#endif

#ifndef TW_FAKE_OMIT_SHUTDOWN
TW_EXPORT void SteamAPI_Shutdown(void) {
    chatter();
    record("shutdown");
}
#endif
