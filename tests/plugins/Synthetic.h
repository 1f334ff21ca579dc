// Pictures made in the test, as packed RGB rows: a photo-like picture (soft
// shapes, fine texture and sensor noise) and a line drawing (thin black
// strokes on white, the hardest case for any reduction). The same bytes on
// every machine.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace synthetic {

inline uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// seed makes each photo of a folder different.
inline std::vector<uint8_t> Photo(long w, long h, unsigned seed) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    struct Blob {
        double x, y, r, c[3];
    } blobs[6];
    for (Blob& b : blobs)
        b = {unit(random) * w,
             unit(random) * h,
             (0.1 + 0.3 * unit(random)) * h,
             {unit(random) * 255, unit(random) * 255, unit(random) * 255}};
    const double phase = unit(random) * 6.28;
    std::normal_distribution<double> noise(0, 4);
    uint8_t* p = rgb.data();
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x, p += 3) {
            double c[3] = {60 + 120.0 * x / w, 80 + 100.0 * y / h, 140 - 60.0 * x / w};
            for (const Blob& b : blobs) {
                const double dx = x - b.x, dy = y - b.y, d2 = (dx * dx + dy * dy) / (b.r * b.r);
                if (d2 < 1) {
                    const double a = (1 - d2) * (1 - d2);
                    for (int k = 0; k < 3; ++k) c[k] += a * (b.c[k] - c[k]);
                }
            }
            // Foliage-like texture of a few pixels' period.
            const double t = 18 * std::sin(x * 0.9 + phase) * std::sin(y * 0.7 + phase * 0.5);
            const double n = noise(random);
            for (int k = 0; k < 3; ++k) p[k] = Clamp(c[k] + t + n);
        }
    }
    return rgb;
}

// Strokes are as wide as a pen drawn at this size would make them: a two
// hundred and fiftieth of the height, and more for some.
inline std::vector<uint8_t> LineDrawing(long w, long h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 255);
    const long pen = h / 500 > 1 ? h / 500 : 1;
    auto dot = [&](long x0, long y0, long size) {
        for (long y = y0; y < y0 + size; ++y)
            for (long x = x0; x < x0 + size; ++x) {
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                p[0] = p[1] = p[2] = 0;
            }
    };
    // A grid, strokes at many angles, and circles.
    for (long x = 0; x < w; x += 37 * pen)
        for (long y = 0; y < h; ++y) dot(x, y, pen);
    for (long y = 0; y < h; y += 41 * pen)
        for (long x = 0; x < w; ++x) dot(x, y, pen);
    for (int i = 0; i < 24; ++i) {
        const double angle = i * 3.14159 / 24, cx = w / 2.0, cy = h / 2.0, len = h * 0.45;
        for (double s = -len; s < len; s += 0.5)
            dot(static_cast<long>(cx + s * std::cos(angle)), static_cast<long>(cy + s * std::sin(angle)),
                pen * (1 + i % 3));
    }
    for (long r = 20 * pen; r < h / 2; r += 53 * pen)
        for (double a = 0; a < 6.2832; a += 0.5 / r)
            dot(static_cast<long>(w / 4 + r * std::cos(a)), static_cast<long>(h / 2 + r * std::sin(a)), pen);
    return rgb;
}

}  // namespace synthetic
