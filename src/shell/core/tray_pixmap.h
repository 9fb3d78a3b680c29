// Icon pictures for a status-notifier tray host: the host draws them when it
// cannot find the icon by name. Each pixel is 32-bit ARGB in network byte
// order (A, R, G, B), not premultiplied, rows without padding.
#pragma once

#include <cstdint>
#include <vector>

namespace tw::shell::core {

// Converts 8-bit RGB (3 channels) or RGBA (4 channels) pixels, rows
// `rowstride` bytes apart, to that form; RGB pixels become opaque. Empty
// when the dimensions do not describe a picture.
std::vector<std::uint8_t> argb32_network_order(const std::uint8_t* pixels, int width, int height,
                                               int rowstride, int channels);

}  // namespace tw::shell::core
