/*
 * Sends text to stdout or stderr and flushes after each call, so output appears at once; opening
 * and closing the console do nothing here.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cstdio>

namespace tw::platform {

namespace {

void write_all(std::FILE* f, std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
}

}  // namespace

void open_console() {}

bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void print_out(std::string_view utf8) {
    write_all(stdout, utf8);
}

void print_err(std::string_view utf8) {
    write_all(stderr, utf8);
}

void close_console(std::string_view) {}

}  // namespace tw::platform
