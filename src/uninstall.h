// Complete self-removal through a generated script.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tw {

// Writes the uninstall script into the temporary folder and starts it.
Status launch_uninstall();
// The same, with the package database's list folder given (tests use a
// fixture; launch_uninstall passes this system's).
Status launch_uninstall_with(const std::filesystem::path& package_lists);

// A copy of the program that a system package installed: its files belong
// to the package manager, which alone removes them.
struct PackageInstall {
    std::string package;         // "tarn-wick"
    std::string remove_command;  // what the user runs to remove it
};

// Whether the executable exe was installed by the program's package,
// according to the package database's file lists in package_lists (dpkg:
// "tarn-wick.list", or "tarn-wick:<arch>.list", one installed path a line):
// it was when a listed path leads to the same file as exe (links followed).
// Nothing when the lists are missing or unreadable, or name another file.
std::optional<PackageInstall> package_install_of(const std::filesystem::path& exe,
                                                 const std::filesystem::path& package_lists);
// The same for the running program on this system.
std::optional<PackageInstall> package_install();

// The run-log line (and the page's note) for a package install: the data
// goes, the program files stay with the package.
std::string package_install_note(const PackageInstall& install);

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
