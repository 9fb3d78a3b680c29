// Where the terminal subcommands print. Linux: standard output and error.
// Windows, where the program is a GUI program: the handles that the parent
// passed (a redirection or a pipe), else the console of the parent (cmd,
// PowerShell), attached; started from Explorer there is none, and what was
// printed is shown in a message box at the end.
#pragma once

#include <string_view>

namespace tw::platform {

// Call once before printing.
void open_console();
// Whether standard output is a terminal (no colour or alignment tricks when
// it is a file or a pipe).
bool stdout_is_terminal();
void print_out(std::string_view utf8);
void print_err(std::string_view utf8);
// Shows what was printed in a message box when there was no console to print
// to (Windows started from Explorer); does nothing otherwise.
void close_console(std::string_view title);

}  // namespace tw::platform
