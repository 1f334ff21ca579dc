// Reduction by area for the formats whose decoders cannot scale: each new
// pixel is the average of the old pixels it covers, each weighted by the part
// of it that is covered, so that fine lines keep their share of the picture.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Codec.h"

namespace ifnorva {
namespace {

// Weights are fractions of kWeightBits bits; those of one new pixel add up to
// kOne. A column summed down keeps kSumFractionBits bits of fraction, so that
// the sum across still fits 32 bits.
constexpr int kWeightBits = 14;
constexpr uint32_t kOne = 1u << kWeightBits;
constexpr int kSumFractionBits = 8;
constexpr int kDownShift = kWeightBits - kSumFractionBits;
constexpr int kAcrossShift = kWeightBits + kSumFractionBits;

uint32_t Rounded(uint32_t n, int bits) { return (n + (1u << (bits - 1))) >> bits; }

// The old pixels under each new one along an axis of `from` old and `to` new
// pixels: new pixel i covers old pixels first[i] .. first[i] + count(i) - 1,
// with the weights from at[i] on.
struct Axis {
    std::vector<long> first, at;
    std::vector<uint32_t> weights;

    Axis(long from, long to) : first(static_cast<size_t>(to)), at(static_cast<size_t>(to) + 1) {
        weights.reserve(static_cast<size_t>(from + to));
        // Measured in units in which an old pixel is `to` long and a new one `from`.
        for (long i = 0; i < to; ++i) {
            const int64_t lo = int64_t(i) * from, hi = lo + from;
            first[static_cast<size_t>(i)] = static_cast<long>(lo / to);
            at[static_cast<size_t>(i)] = static_cast<long>(weights.size());
            uint32_t sum = 0;
            const size_t start = weights.size();
            size_t largest = start;
            for (int64_t j = lo / to; j * to < hi; ++j) {
                const int64_t covered = (hi < (j + 1) * to ? hi : (j + 1) * to) - (lo > j * to ? lo : j * to);
                const uint32_t w = static_cast<uint32_t>((covered * kOne + from / 2) / from);
                if (weights.size() == start || w > weights[largest]) largest = weights.size();
                weights.push_back(w);
                sum += w;
            }
            // Rounding must not change the brightness: the largest share takes
            // what the shares lack or exceed.
            weights[largest] += kOne - sum;
        }
        at[static_cast<size_t>(to)] = static_cast<long>(weights.size());
    }
    long Count(long i) const { return at[static_cast<size_t>(i) + 1] - at[static_cast<size_t>(i)]; }
    const uint32_t* Weights(long i) const { return weights.data() + at[static_cast<size_t>(i)]; }
};

}  // namespace

bool CoverSize(long width, long height, Shown shown, long* cover_width, long* cover_height) {
    if (shown.width <= 0 || shown.height <= 0 || (width <= shown.width && height <= shown.height)) return false;
    // The picture fitted into shown, its proportions kept: the side whose
    // limit binds first takes it, the other is rounded down, as a host that
    // fits the picture rounds.
    if (int64_t(shown.width) * height <= int64_t(shown.height) * width) {
        *cover_width = shown.width;
        *cover_height = static_cast<long>(int64_t(height) * shown.width / width);
    } else {
        *cover_height = shown.height;
        *cover_width = static_cast<long>(int64_t(width) * shown.height / height);
    }
    if (*cover_width < 1) *cover_width = 1;
    if (*cover_height < 1) *cover_height = 1;
    return true;
}

int ReduceCanvas(Canvas& canvas, long width, long height) {
    const long sw = canvas.width(), sh = canvas.height();
    if (width > sw || height > sh || width <= 0 || height <= 0) return kInternalError;
    if (width == sw && height == sh) return kOk;
    Canvas reduced(nullptr, 0);
    const int r = reduced.Allocate(width, height, canvas.bits(), 0, 0);
    if (r != kOk) return r;
    const Axis across(sw, width), down(sh, height);
    const long channels = canvas.bits() / 8;
    const size_t n = static_cast<size_t>(sw * channels);
    std::vector<uint32_t> sums(n);
    for (long y = 0; y < height; ++y) {
        // Down: the old rows under this new row, summed per byte.
        std::fill(sums.begin(), sums.end(), 0u);
        const uint32_t* wy = down.Weights(y);
        for (long k = 0; k < down.Count(y); ++k) {
            const uint8_t* row = canvas.Row(down.first[static_cast<size_t>(y)] + k);
            const uint32_t w = wy[k];
            for (size_t i = 0; i < n; ++i) sums[i] += w * row[i];
        }
        for (uint32_t& s : sums) s = Rounded(s, kDownShift);
        // Across: the old columns under each new pixel.
        uint8_t* out = reduced.Row(y);
        for (long x = 0; x < width; ++x) {
            const uint32_t* wx = across.Weights(x);
            const uint32_t* column = sums.data() + across.first[static_cast<size_t>(x)] * channels;
            for (long c = 0; c < channels; ++c) {
                uint32_t s = 0;
                for (long k = 0; k < across.Count(x); ++k) s += wx[k] * column[k * channels + c];
                *out++ = static_cast<uint8_t>(Rounded(s, kAcrossShift));
            }
        }
    }
    canvas.Swap(reduced);
    return kOk;
}

}  // namespace ifnorva
