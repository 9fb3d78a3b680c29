#include "app.h"

#include <cstdio>

namespace tw {

int run() {
    std::fputs("Tarn Wick: the window arrives with a later version.\n", stderr);
    return 0;
}

}  // namespace tw
