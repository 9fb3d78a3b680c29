/*
 * Copies icon pixels row by row into a new, tightly packed buffer, moving alpha from last to
 * first.
 */
#include "shell/core/tray_pixmap.h"

#include <cstddef>
#include <limits>

namespace tw::shell::core {

std::vector<std::uint8_t> argb32_network_order(const std::uint8_t* pixels, int width, int height,
                                               int rowstride, int channels) {
    if (pixels == nullptr || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) {
        return {};
    }
    // Pictures that large are no icons; the limit also keeps the sizes
    // below from overflowing.
    constexpr int kMaxSide = 4096;
    // The side tests run first, so width * channels is at most 16384; the rowstride test also
    // turns away negative strides.
    if (width > kMaxSide || height > kMaxSide || rowstride < width * channels) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    std::uint8_t* to = out.data();
    for (int y = 0; y < height; ++y) {
        // Source rows may end in padding: with width 5, 3 channels and rowstride 16, row 2 starts
        // at byte 32, not 30.
        const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * rowstride;
        for (int x = 0; x < width; ++x, from += channels, to += 4) {
            to[0] = channels == 4 ? from[3] : std::numeric_limits<std::uint8_t>::max();
            to[1] = from[0];
            to[2] = from[1];
            to[3] = from[2];
        }
    }
    return out;
}

}  // namespace tw::shell::core
