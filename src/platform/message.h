// A short text for the user of a command-line switch (--help, --version):
// printed on Linux, shown in a message box on Windows, where the program
// has no console.
#pragma once

#include <string_view>

namespace tw::platform {

void show_text(std::string_view title, std::string_view text);

}  // namespace tw::platform
