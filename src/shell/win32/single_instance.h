// One instance per user session: a named mutex decides, and a named event
// carries the hand-over of a second start to the running instance. Neither
// needs a window, so a second start touches no window system at all.
#pragma once

#include <windows.h>

#include <string>

namespace tw::shell::win32 {

// Takes the instance mutex "Local\<app id>". True when this process is the
// first; the mutex is then held until the process ends.
bool claim_instance(const std::wstring& app_id);

// Whether some process holds the instance mutex now.
bool instance_running(const std::wstring& app_id);

// Asks the running instance to show its window. Waits up to wait_ms for it
// to listen (it may still be starting). True when it was told.
bool hand_over(const std::wstring& app_id, DWORD wait_ms);

// Listens for hand-overs for the rest of the process: on_hand_over runs on a
// thread-pool thread (it should only post to the loop). False on failure.
bool listen_for_hand_overs(const std::wstring& app_id, void (*on_hand_over)(void*), void* ctx);

}  // namespace tw::shell::win32
