/* Stand-in for powershell.exe, for the uninstall tests only (Windows).
 *
 * Writes its arguments (without the program name), one per line in UTF-8,
 * to the file named by the environment variable TW_FAKE_POWERSHELL_LOG,
 * then a line "end", and exits with code 0. Tests copy it into a folder
 * under the name "powershell.exe" and make that the current directory, so
 * that the system's program search finds it before any real one. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    const wchar_t* file = _wgetenv(L"TW_FAKE_POWERSHELL_LOG");
    HANDLE h;
    DWORD written;
    int i;
    if (file == NULL || file[0] == 0) return 2;
    h = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return 3;
    for (i = 1; i < argc; ++i) {
        char buf[4096];
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buf, (int)sizeof buf - 1, NULL, NULL);
        if (n <= 0) n = 1, buf[0] = 0;
        buf[n - 1] = '\n';
        WriteFile(h, buf, (DWORD)n, &written, NULL);
    }
    WriteFile(h, "end\n", 4, &written, NULL);
    CloseHandle(h);
    return 0;
}
