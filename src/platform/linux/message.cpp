/*
 * Prints the text to standard output unchanged and flushes it, ignoring the first argument.
 */
#include "platform/message.h"

#include <cstdio>

namespace tw::platform {

void show_text(std::string_view, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tw::platform
