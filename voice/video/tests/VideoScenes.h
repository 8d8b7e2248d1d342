#pragma once
// Synthetic pictures for the video tests: 160 x 120, bottom-up, 24 bits;
// gradients with a square that moves with the frame number (shade moves the
// colours, so two clients send pictures of their own).
#include <cmath>
#include <cstdint>
#include <vector>

namespace video_test {

inline std::vector<uint8_t> Scene(int n, int shade = 0)
{
    std::vector<uint8_t> image(160 * 120 * 3);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            uint8_t* p = &image[(size_t(119 - y) * 160 + x) * 3];
            const bool square = x >= 20 + 4 * n && x < 60 + 4 * n && y >= 30 && y < 70;
            p[0] = uint8_t(square ? 30 : 40 + x - shade / 2);
            p[1] = uint8_t(square ? 220 : 30 + 3 * y / 2);
            p[2] = uint8_t(square ? 240 - shade : 200 - x / 2);
        }
    return image;
}

inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

} // namespace video_test
