// A minimal PNG writer (8-bit RGB, stored deflate blocks) for generated
// cover images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::demo {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, rows top down

    Image(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {}
    void set(int x, int y, std::uint32_t color) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        rgb[i] = static_cast<std::uint8_t>(color >> 16);
        rgb[i + 1] = static_cast<std::uint8_t>(color >> 8);
        rgb[i + 2] = static_cast<std::uint8_t>(color);
    }
};

// The bytes of a PNG file holding the image.
std::string encode_png(const Image& image);

}  // namespace tw::demo
