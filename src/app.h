// Application mode: the tray application with its window, engine and
// commands.
#pragma once

namespace tw {

// Builds and runs the application; returns the process's exit code when the
// application has ended.
int run();

}  // namespace tw
