// One instance per user session: a named mutex decides, and a small
// message-only window of the running instance receives the hand-over of a
// second start.
#pragma once

#include <windows.h>

#include <string>

namespace tw::shell::win32 {

// Takes the instance mutex "Local\<app id>". True when this process is the
// first; the mutex is then held until the process ends.
bool claim_instance(const std::wstring& app_id);

// Whether some process holds the instance mutex now.
bool instance_running(const std::wstring& app_id);

// Asks the running instance to show its window. Waits up to wait_ms for its
// receiver to appear (the instance may still be starting). True when it was
// delivered.
bool hand_over(const std::wstring& app_id, DWORD wait_ms);

// Creates the receiver of hand-overs; on_hand_over runs on this thread's
// message loop. Null on failure.
HWND create_instance_receiver(const std::wstring& app_id, void (*on_hand_over)(void*), void* ctx);

}  // namespace tw::shell::win32
