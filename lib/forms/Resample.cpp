#include "Resample.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "../rtl/Parallel.h"

namespace forms {

namespace {

// Weights are fractions of kWeightBits bits; those of one new pixel add up to kOne.
constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;
// A row summed down keeps 8 bits of value and kRowFractionBits of fraction
// (16 in all) for the sums across.
constexpr int kRowFractionBits = 8;
constexpr int kDownShift = kWeightBits - kRowFractionBits;    // a summed row to its 16 bits
constexpr int kAcrossShift = kRowFractionBits + kWeightBits;  // a summed pixel to its 8 bits
constexpr int kChannels = 4;                                  // bytes of a pixel, each summed alike
// Old pixels read by a band at least: many times what handing a band to a
// thread costs, and few enough that a photo reduced for the panel is shared
// out among several threads rather than scaled in one band.
constexpr int kBandReads = 250000;
// The most bands the rows are shared out in (each has its own rows of sums).
constexpr int kMostBands = 8;

// n shifted right by bits, rounded to the nearest.
constexpr uint32_t RoundedShift(uint32_t n, int bits) { return (n + (1u << (bits - 1))) >> bits; }

// For each new pixel along one axis: the first old pixel it covers, how many,
// and their weights (the share of each old pixel in the new one).
struct Weights {
    std::vector<int> first, count, offset;
    std::vector<int16_t> weight;

    Weights(int from, int to) : first(to), count(to), offset(to) {
        weight.reserve(static_cast<size_t>(from) + to);  // neighbours share at most one old pixel
        // In units where an old pixel is `to` long and a new one `from` long.
        for (int i = 0; i < to; ++i) {
            const long long lo = static_cast<long long>(i) * from, hi = lo + from;
            const int j0 = static_cast<int>(lo / to), j1 = static_cast<int>((hi - 1) / to);
            first[i] = j0;
            count[i] = j1 - j0 + 1;
            offset[i] = static_cast<int>(weight.size());
            int sum = 0;
            for (int j = j0; j <= j1; ++j) {
                const long long overlap =
                    std::min<long long>((j + 1LL) * to, hi) - std::max<long long>(j * 1LL * to, lo);
                const int w = static_cast<int>((overlap * kOne + from / 2) / from);
                weight.push_back(static_cast<int16_t>(w));
                sum += w;
            }
            // Rounding must not change the brightness: the largest share takes the difference.
            int big = 0;
            for (int k = 1; k < count[i]; ++k)
                if (weight[offset[i] + k] > weight[offset[i] + big]) big = k;
            weight[offset[i] + big] = static_cast<int16_t>(weight[offset[i] + big] + kOne - sum);
        }
    }
};

// acc[k] += w0 * a[k] + w1 * b[k] for n bytes.
void AddRows(uint32_t* acc, const uint8_t* a, const uint8_t* b, int w0, int w1, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_set1_epi32((w1 << 16) | (w0 & 0xffff));
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i sa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i sb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const __m128i alo = _mm_unpacklo_epi8(sa, zero), ahi = _mm_unpackhi_epi8(sa, zero);
        const __m128i blo = _mm_unpacklo_epi8(sb, zero), bhi = _mm_unpackhi_epi8(sb, zero);
        __m128i* d = reinterpret_cast<__m128i*>(acc + k);
        _mm_storeu_si128(d + 0, _mm_add_epi32(_mm_loadu_si128(d + 0), _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), w)));
        _mm_storeu_si128(d + 1, _mm_add_epi32(_mm_loadu_si128(d + 1), _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), w)));
        _mm_storeu_si128(d + 2, _mm_add_epi32(_mm_loadu_si128(d + 2), _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), w)));
        _mm_storeu_si128(d + 3, _mm_add_epi32(_mm_loadu_si128(d + 3), _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), w)));
    }
    for (; k < n; ++k) acc[k] += static_cast<uint32_t>(w0 * a[k] + w1 * b[k]);
}

}  // namespace

void ResampleArea(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh) {
    // Everything is allocated here, before the bands start: a band that cannot
    // get memory would have no one to tell.
    const Weights across(sw, dw), down(sh, dh);
    const int n = sw * kChannels;
    const int minBand = std::max(1, kBandReads / std::max(1, sw * std::max(1, sh / dh)));
    const int bands = std::max(1, std::min(kMostBands, dh / minBand));
    std::vector<uint32_t> sums(static_cast<size_t>(bands) * n);
    std::vector<uint16_t> rows(static_cast<size_t>(bands) * n);
    std::atomic<int> nextBand{0};
    // Every new row reads only its own old rows: rows are shared out among threads.
    rtl::ForEachBand(
        dh, minBand,
        [&](int from, int to) {
            const size_t band = static_cast<size_t>(nextBand++);
            uint32_t* acc = sums.data() + band * n;
            uint16_t* row = rows.data() + band * n;
            for (int y = from; y < to; ++y) {
                // Down: the old rows that this new row covers, two at a time.
                std::fill(acc, acc + n, 0u);
                const int16_t* w = &down.weight[static_cast<size_t>(down.offset[y])];
                const int j0 = down.first[y], count = down.count[y];
                for (int k = 0; k < count; k += 2) {
                    const auto* a = reinterpret_cast<const uint8_t*>(src + static_cast<size_t>(j0 + k) * sw);
                    const bool pair = k + 1 < count;
                    const auto* b = pair ? a + n : a;
                    AddRows(acc, a, b, w[k], pair ? w[k + 1] : 0, n);
                }
                for (int k = 0; k < n; ++k) row[k] = static_cast<uint16_t>(RoundedShift(acc[k], kDownShift));

                // Across: the old columns of each new pixel.
                uint32_t* out = dst + static_cast<size_t>(y) * dw;
                for (int x = 0; x < dw; ++x) {
                    const int16_t* wx = &across.weight[static_cast<size_t>(across.offset[x])];
                    const uint16_t* p = &row[static_cast<size_t>(across.first[x]) * kChannels];
                    uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                    for (int k = 0; k < across.count[x]; ++k, p += kChannels) {
                        const uint32_t wk = static_cast<uint32_t>(wx[k]);
                        c0 += wk * p[0];
                        c1 += wk * p[1];
                        c2 += wk * p[2];
                        c3 += wk * p[3];
                    }
                    out[x] = RoundedShift(c0, kAcrossShift) | RoundedShift(c1, kAcrossShift) << 8 |
                             RoundedShift(c2, kAcrossShift) << 16 | RoundedShift(c3, kAcrossShift) << 24;
                }
            }
        },
        bands);
}

}  // namespace forms
