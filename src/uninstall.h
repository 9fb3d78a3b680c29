// Complete self-removal through a generated script.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace tw {

// Writes the uninstall script into the temporary folder and starts it.
Status launch_uninstall();

// The script text built into the program (Windows: PowerShell; Linux: POSIX
// sh), UTF-8 with LF line ends.
std::string_view uninstall_script();

// The bytes of the script file as launch_uninstall writes them (Windows: a UTF-8
// byte-order mark, then the text; Linux: the text).
std::string uninstall_script_file_bytes();

// The file whose presence in the program's folder marks an installed copy,
// whose whole folder the script then removes (Windows: the setup program's
// uninstaller "unins000.exe"; Linux: ".tarn-wick-installed").
std::string_view installed_marker();

}  // namespace tw
