// How this system runs the generated uninstall script.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace tw::platform {

struct UninstallScriptHost {
    // The script file's extension, with its dot.
    std::string_view file_extension;
    // Bytes written before the script text (Windows: a UTF-8 byte-order mark,
    // so that Windows PowerShell reads the text as UTF-8).
    std::string_view file_prefix;
    // The program that runs the script, by its full path (Windows: the one
    // in the system folder, never one that a program search could find
    // elsewhere), and its options before the script's path; the script's
    // own parameters follow the path.
    std::filesystem::path interpreter;
    std::vector<std::string_view> interpreter_options;
    // The file whose presence in the program's folder marks an installed
    // copy (Windows: the setup program's uninstaller).
    std::string_view installed_marker;
    // The folder of the system package database's file lists (dpkg's
    // "<package>.list" files), or empty where programs are not installed
    // through one.
    std::string_view package_lists = {};
};

const UninstallScriptHost& uninstall_script_host();

}  // namespace tw::platform
