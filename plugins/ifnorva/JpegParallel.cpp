// libjpeg-turbo decodes a scan's Huffman codes one after the other, and at
// 1/4 that is nearly all of its time. Here the scan is cut into pieces that
// threads decode at once:
// - with restart markers, at the markers (each piece starts byte-aligned with
//   its DC predictors at zero);
// - without, speculatively: each thread starts at a byte of its piece as if
//   an MCU began there. Huffman codes fall back into step within a few
//   codes, and once the MCU starts of the thread before it (which is right)
//   meet one of its own, it is right from there on, its DC predictors off by
//   a constant per component. A first pass finds the MCU starts and keeps
//   each MCU's samples, the meeting points are joined up on the caller's
//   thread, and a second pass paints each stretch of MCUs where they belong
//   with their DC predictors put right.
// Each block's reduced samples come straight from its coefficients: the
// average of a box of the whole block's IDCT is a weighted sum of them, so
// no upsampling or whole-size pixels are made. Everything is checked against
// the data; whatever is not as it should be goes back to libjpeg.
#include "JpegParallel.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "Workers.h"

namespace ifnorva {
namespace {

constexpr int kBlock = 8, kCoefficients = 64;
constexpr int kMaxComponents = 3;
// The longest Huffman code, and the part of it looked up in one step.
constexpr int kLongestCode = 16, kFastBits = 9, kWholeBits = 10;
// The largest magnitude categories an 8-bit picture's coefficients have.
constexpr int kLargestDc = 11, kLargestAc = 10;
// Bits always at hand from one 32-bit read at any bit position.
constexpr int kBitsAtHand = 25;
// Zeros after the data: a block reads at most 64 codes of 26 bits past its
// start before it is checked against the end.
constexpr size_t kPadding = 512;
// No piece of the scan is smaller than this: smaller scans take less time
// than the threads cost to start.
constexpr size_t kLeastPieceBytes = 32 * 1024;
constexpr unsigned kMaxThreads = 12, kPiecesPerThread = 3;
// Scans larger than this are left to libjpeg (bit positions are 32-bit), and
// pictures of more MCUs, or whose MCUs' records take more: the first pass
// keeps a few bytes for each MCU start it finds and the MCU's record, for an
// eighth more than their number at most (data that do not fall into step
// find more).
constexpr size_t kLargestScan = size_t(1) << 28;
constexpr uint64_t kMostMcus = uint64_t(1) << 21;
constexpr size_t kStartsAtATime = 1024;
constexpr uint64_t kMostRecordBytes = uint64_t(48) << 20;

// The natural order of the coefficients as the scan sends them (zigzag).
constexpr uint8_t kNatural[kCoefficients] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct Huffman {
    // Indexed by the next kFastBits bits: length << 8 | value, 0 when the
    // code is longer (or none).
    uint16_t fast[1 << kFastBits];
    // For AC codes, indexed by the next kWholeBits bits: a coefficient whose
    // code and bits both fit in them, as value << 16 | run << 8 | bits taken;
    // 0 for any other.
    int32_t whole[1 << kWholeBits];
    int32_t maxcode[kLongestCode + 1];
    int32_t offset[kLongestCode + 1];
    uint8_t values[256];
};

// A coefficient of category s from its s bits (JPEG's EXTEND).
inline int Extend(uint32_t v, int s) {
    return v < (uint32_t(1) << (s - 1)) ? static_cast<int>(v) - (1 << s) + 1 : static_cast<int>(v);
}

// The decoding table of a DHT's counts and values; false for a table that
// claims more codes than its lengths hold (as libjpeg refuses it).
bool Derive(const JHUFF_TBL* t, Huffman& h) {
    if (!t) return false;
    std::memset(h.fast, 0, sizeof h.fast);
    std::memset(h.whole, 0, sizeof h.whole);
    int total = 0;
    for (int l = 1; l <= kLongestCode; ++l) total += t->bits[l];
    if (total > 256) return false;
    std::memcpy(h.values, t->huffval, sizeof h.values);
    int32_t code = 0;
    int k = 0;
    for (int l = 1; l <= kLongestCode; ++l) {
        h.offset[l] = k - code;
        for (int i = 0; i < t->bits[l]; ++i, ++k, ++code) {
            if (code >= (int32_t(1) << l)) return false;
            if (l <= kFastBits) {
                const int spare = kFastBits - l;
                for (int s = 0; s < (1 << spare); ++s)
                    h.fast[(code << spare) | s] = static_cast<uint16_t>(l << 8 | t->huffval[k]);
            }
        }
        h.maxcode[l] = t->bits[l] ? code - 1 : -1;
        if (code >= (int32_t(1) << l)) return false;
        // The coefficients whole: the code's own value bits after it.
        for (int32_t c = code - t->bits[l], i = k - t->bits[l]; c < code; ++c, ++i) {
            const int size = t->huffval[i] & 15, spare = kWholeBits - l - size;
            if (size == 0 || size > kLargestAc || spare < 0) continue;
            for (int32_t v = 0; v < (1 << size); ++v) {
                const int value = Extend(static_cast<uint32_t>(v), size);
                const int32_t e =
                    static_cast<int32_t>(static_cast<uint32_t>(value) << 16) | (t->huffval[i] >> 4) << 8 | (l + size);
                const int32_t at = (c << size | v) << spare;
                for (int32_t x = 0; x < (1 << spare); ++x) h.whole[at | x] = e;
            }
        }
        code <<= 1;
    }
    return true;
}

// The 32 bits from bit position pos of the data (most significant first).
inline uint32_t Peek(const uint8_t* d, uint32_t pos) {
    uint32_t w;
    std::memcpy(&w, d + (pos >> 3), sizeof w);
    return __builtin_bswap32(w) << (pos & 7);
}

// The value of the code at the top of bits, its length into length; -1 for
// bits that begin no code.
inline int Decode(const Huffman& h, uint32_t bits, int* length) {
    const unsigned e = h.fast[bits >> (32 - kFastBits)];
    if (e) {
        *length = static_cast<int>(e >> 8);
        return static_cast<int>(e & 0xff);
    }
    for (int l = kFastBits + 1; l <= kLongestCode; ++l) {
        const int32_t code = static_cast<int32_t>(bits >> (32 - l));
        if (code <= h.maxcode[l]) {
            *length = l;
            return h.values[(h.offset[l] + code) & 0xff];
        }
    }
    return -1;
}

// The reduced samples of one component's blocks: nx x ny of each, every one
// the average of a box of the block's 8 x 8 IDCT. weights[z] holds what the
// coefficient at zigzag index z adds to each sample, its quantiser
// included.
struct Component {
    int frame_index = 0;
    int h = 1, v = 1;
    int nx = 1, ny = 1;
    const Huffman* dc = nullptr;
    const Huffman* ac = nullptr;
    float dc_weight = 0;
    std::vector<float> weights;
    // Whether the coefficient adds to any sample: the even frequencies
    // (but 0) cancel out over a box of an even number of samples.
    bool matters[kCoefficients] = {};
};

// The weight of coefficient u in the average over output sample i of n along
// one side: (1/b) sum over the b samples x of the box of C(u)/2 cos((2x+1)u pi/16).
double SideWeight(int n, int i, int u) {
    const int b = kBlock / n;
    const double pi = 3.14159265358979323846;
    const double c = u == 0 ? std::sqrt(0.5) : 1.0;
    double sum = 0;
    for (int x = i * b; x < (i + 1) * b; ++x) sum += c / 2 * std::cos((2 * x + 1) * u * pi / 16);
    return sum / b;
}

void MakeWeights(Component& c, const JQUANT_TBL& q) {
    const int n = c.nx * c.ny;
    c.weights.assign(static_cast<size_t>(kCoefficients) * n, 0.0f);
    // Each side's weights once (a few thousand cosines less for every decode).
    double across[kBlock][kBlock], down[kBlock][kBlock];
    for (int u = 0; u < kBlock; ++u) {
        for (int j = 0; j < c.nx; ++j) across[j][u] = SideWeight(c.nx, j, u);
        for (int i = 0; i < c.ny; ++i) down[i][u] = SideWeight(c.ny, i, u);
    }
    for (int z = 0; z < kCoefficients; ++z) {
        const int k = kNatural[z], u = k % kBlock, v = k / kBlock;
        for (int i = 0; i < c.ny; ++i)
            for (int j = 0; j < c.nx; ++j)
                c.weights[static_cast<size_t>(z) * n + i * c.nx + j] =
                    static_cast<float>(q.quantval[k] * down[i][v] * across[j][u]);
        for (int i = 0; i < n; ++i)
            c.matters[z] = c.matters[z] || std::fabs(c.weights[static_cast<size_t>(z) * n + i]) > 1e-6f;
    }
    c.dc_weight = c.weights[0];
}

// Where a decode stands: the bit position and each component's DC predictor
// (only its low 16 bits make a coefficient, as in libjpeg, so it is kept
// modulo 2^16).
struct State {
    uint32_t pos = 0;
    uint16_t dc[kMaxComponents] = {0, 0, 0};
};

struct Scan {
    std::unique_ptr<uint8_t[]> data;  // the entropy-coded bytes, unstuffed, then kPadding zeros
    uint32_t bits = 0;                // of data, without the padding
    std::vector<uint32_t> restarts;   // with restart markers: the byte where each interval starts
    int components = 0;
    Component comp[kMaxComponents];
    int blocks_in_mcu = 0;
    long mcus_per_row = 0, mcu_rows = 0;
    uint32_t mcus = 0;
    unsigned restart_interval = 0;
    int gw = 0, gh = 0;          // an MCU's reduced pixels
    size_t record = 0;           // int16s in an MCU's record
    long width = 0, height = 0;  // the output's, as stored (before orientation)
    // The output pixel (x, y) of the stored picture is at base + x * sx + y * sy.
    uint8_t* base = nullptr;
    ptrdiff_t sx = 0, sy = 0;
};

// Decodes one block at pos, its DC predictor brought up to date, and what
// its AC coefficients add to its reduced samples into out (the DC's
// share is the caller's: a speculative decode's predictors are not yet
// right). False for a code not in the tables, a category too large or
// coefficients past the block's end.
inline bool DecodeBlock(const uint8_t* d, uint32_t& pos, uint16_t& pred, const Component& c, float* out) {
    int length;
    uint32_t w = Peek(d, pos);
    int s = Decode(*c.dc, w, &length);
    if (s < 0 || s > kLargestDc) return false;
    pos += length;
    if (s) {
        const uint32_t v = length + s <= kBitsAtHand ? (w << length) >> (32 - s) : Peek(d, pos) >> (32 - s);
        pos += s;
        pred = static_cast<uint16_t>(pred + Extend(v, s));
    }
    const int n = c.nx * c.ny;
    for (int i = 0; i < n; i += 4) _mm_storeu_ps(out + i, _mm_setzero_ps());
    for (int k = 1; k < kCoefficients; ++k) {
        w = Peek(d, pos);
        int value;
        const int32_t e = c.ac->whole[w >> (32 - kWholeBits)];
        if (e) {
            pos += e & 0xff;
            k += (e >> 8) & 0xff;
            value = static_cast<int16_t>(static_cast<uint32_t>(e) >> 16);
            if (k >= kCoefficients) return false;
        } else {
            const int rs = Decode(*c.ac, w, &length);
            if (rs < 0) return false;
            pos += length;
            const int r = rs >> 4;
            s = rs & 15;
            if (!s) {
                if (r != 15) break;  // the end of the block
                k += 15;
                if (k + 1 >= kCoefficients) return false;  // a run of zeros to the end is an end of block
                continue;
            }
            k += r;
            if (k >= kCoefficients || s > kLargestAc) return false;
            const uint32_t v = length + s <= kBitsAtHand ? (w << length) >> (32 - s) : Peek(d, pos) >> (32 - s);
            pos += s;
            value = Extend(v, s);
        }
        if (c.matters[k]) {
            const __m128 f = _mm_set1_ps(static_cast<float>(value));
            const float* weight = c.weights.data() + static_cast<size_t>(k) * n;
            for (int i = 0; i < n; i += 4)
                _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_mul_ps(f, _mm_loadu_ps(weight + i))));
        }
    }
    return true;
}

// The MCU at index (its number in the scan) into the canvas from each
// component's reduced samples on the MCU's grid of gw x gh.
void Paint(const Scan& scan, const float (*grid)[kCoefficients], uint32_t index) {
    // Four pixels at a time: BGR in bgr, then each row where the orientation
    // puts it.
    const int n = scan.gw * scan.gh;
    uint8_t bgr[kCoefficients * 3];
    for (int i = 0; i < n; i += 4) {
        const __m128 y = _mm_loadu_ps(grid[0] + i);
        __m128 b = y, g = y, r = y;
        if (scan.components == 3) {
            const __m128 half = _mm_set1_ps(128.0f);
            const __m128 cb = _mm_sub_ps(_mm_loadu_ps(grid[1] + i), half);
            const __m128 cr = _mm_sub_ps(_mm_loadu_ps(grid[2] + i), half);
            b = _mm_add_ps(y, _mm_mul_ps(cb, _mm_set1_ps(1.772f)));
            g = _mm_sub_ps(y,
                           _mm_add_ps(_mm_mul_ps(cb, _mm_set1_ps(0.344136f)), _mm_mul_ps(cr, _mm_set1_ps(0.714136f))));
            r = _mm_add_ps(y, _mm_mul_ps(cr, _mm_set1_ps(1.402f)));
        }
        // Rounded to the nearest, then saturated to 0..255.
        const __m128i bg = _mm_packs_epi32(_mm_cvtps_epi32(b), _mm_cvtps_epi32(g));
        const __m128i rr = _mm_packs_epi32(_mm_cvtps_epi32(r), _mm_setzero_si128());
        alignas(16) uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_packus_epi16(bg, rr));
        for (int k = 0; k < 4; ++k) {
            bgr[(i + k) * 3] = lanes[k];
            bgr[(i + k) * 3 + 1] = lanes[4 + k];
            bgr[(i + k) * 3 + 2] = lanes[8 + k];
        }
    }
    const long x0 = static_cast<long>(index % scan.mcus_per_row) * scan.gw;
    const long y0 = static_cast<long>(index / scan.mcus_per_row) * scan.gh;
    const int w = static_cast<int>(std::min<long>(scan.gw, scan.width - x0));
    const int h = static_cast<int>(std::min<long>(scan.gh, scan.height - y0));
    for (int y = 0; y < h; ++y) {
        uint8_t* p = scan.base + (y0 + y) * scan.sy + x0 * scan.sx;
        const uint8_t* q = bgr + y * scan.gw * 3;
        if (scan.sx == 3) {
            std::memcpy(p, q, static_cast<size_t>(w) * 3);
            continue;
        }
        for (int x = 0; x < w; ++x, p += scan.sx, q += 3) p[0] = q[0], p[1] = q[1], p[2] = q[2];
    }
}

// What a decode does with each MCU: paint it, or keep it in a record (the AC coefficients' share of its
// samples in sixteenths, gw x gh of each component, then each block's DC
// coefficient as the predictors then stood) to be painted once its number
// and its predictors' error are known.
enum class Mcu { kPaint, kStore };
constexpr float kRecordScale = 16.0f;

// The AC share of block (bx, by) of component c, with add, into the grid.
inline void Place(const Scan& scan, const Component& c, int bx, int by, const float* block, float add,
                  float (*grid)[kCoefficients]) {
    float* g = grid[c.frame_index] + by * c.ny * scan.gw + bx * c.nx;
    for (int y = 0; y < c.ny; ++y)
        for (int x = 0; x < c.nx; ++x) g[y * scan.gw + x] = block[y * c.nx + x] + add;
}

// Decodes the MCU at s (number index, for kPaint; record for kStore). False
// where DecodeBlock fails or the MCU ends past the data.
template <Mcu kMode>
bool DecodeMcu(const Scan& scan, State& s, uint32_t index, int16_t* record = nullptr) {
    float grid[kMaxComponents][kCoefficients];
    float block[kCoefficients];
    const uint8_t* d = scan.data.get();
    int16_t* dcs = kMode == Mcu::kStore ? record + scan.gw * scan.gh * scan.components : nullptr;
    for (int ci = 0; ci < scan.components; ++ci) {
        const Component& c = scan.comp[ci];
        for (int by = 0; by < c.v; ++by)
            for (int bx = 0; bx < c.h; ++bx) {
                if (!DecodeBlock(d, s.pos, s.dc[ci], c, block)) return false;
                if (s.pos > scan.bits) return false;
                if (kMode == Mcu::kPaint)
                    Place(scan, c, bx, by, block,
                          static_cast<float>(static_cast<int16_t>(s.dc[ci])) * c.dc_weight + 128.0f, grid);
                if (kMode == Mcu::kStore) {
                    Place(scan, c, bx, by, block, 0.0f, grid);
                    *dcs++ = static_cast<int16_t>(s.dc[ci]);
                }
            }
    }
    if (kMode == Mcu::kPaint) Paint(scan, grid, index);
    if (kMode == Mcu::kStore) {
        const int n = scan.gw * scan.gh;
        const __m128 scale = _mm_set1_ps(kRecordScale);
        for (int ci = 0; ci < scan.components; ++ci)
            for (int i = 0; i < n; i += 4) {
                const __m128i v = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(grid[ci] + i), scale));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(record + ci * n + i), _mm_packs_epi32(v, v));
            }
    }
    return true;
}

// Paints the record of MCU index, its DC predictors error off (modulo 2^16)
// in each component.
void PaintRecord(const Scan& scan, const int16_t* record, const uint16_t* error, uint32_t index) {
    float grid[kMaxComponents][kCoefficients];
    float block[kCoefficients];
    const int n = scan.gw * scan.gh;
    const int16_t* dcs = record + n * scan.components;
    for (int ci = 0; ci < scan.components; ++ci) {
        const Component& c = scan.comp[ci];
        const int16_t* samples = record + c.frame_index * n;
        for (int by = 0; by < c.v; ++by)
            for (int bx = 0; bx < c.h; ++bx) {
                const int16_t dc = static_cast<int16_t>(static_cast<uint16_t>(*dcs++ + error[ci]));
                const int16_t* from = samples + by * c.ny * scan.gw + bx * c.nx;
                for (int y = 0; y < c.ny; ++y)
                    for (int x = 0; x < c.nx; ++x) block[y * c.nx + x] = from[y * scan.gw + x] / kRecordScale;
                Place(scan, c, bx, by, block, static_cast<float>(dc) * c.dc_weight + 128.0f, grid);
            }
    }
    Paint(scan, grid, index);
}

// The decode's share of the plug-in's kept threads: as many as threads,
// the caller's among them (fewer when the system gives fewer).
struct Pool {
    unsigned threads;
    bool Run(unsigned count, const std::function<void(unsigned)>& task,
             const std::function<bool(unsigned)>& report = nullptr) const {
        return Workers::Get().Run(threads, count, task, report);
    }
};

// Reads the scan's tables and layout from libjpeg's header; false for what
// is not taken here.
bool Layout(const jpeg_decompress_struct& ci, unsigned eighths, Scan& scan, Huffman (&dc)[NUM_HUFF_TBLS],
            Huffman (&ac)[NUM_HUFF_TBLS]) {
    if (ci.progressive_mode || ci.arith_code || ci.data_precision != 8 || ci.Ss != 0 || ci.Se != 63 || ci.Ah != 0 ||
        ci.Al != 0)
        return false;
    if (!(ci.num_components == 1 && ci.jpeg_color_space == JCS_GRAYSCALE) &&
        !(ci.num_components == 3 && ci.jpeg_color_space == JCS_YCbCr))
        return false;
    if (ci.comps_in_scan != ci.num_components || (eighths != 2 && eighths != 4)) return false;
    scan.components = ci.num_components;
    const int hmax = ci.num_components == 1 ? 1 : ci.comp_info[0].h_samp_factor;
    const int vmax = ci.num_components == 1 ? 1 : ci.comp_info[0].v_samp_factor;
    if (hmax < 1 || hmax > 2 || vmax < 1 || vmax > 2 || ci.max_h_samp_factor != hmax || ci.max_v_samp_factor != vmax)
        return false;
    bool dc_made[NUM_HUFF_TBLS] = {}, ac_made[NUM_HUFF_TBLS] = {};
    scan.blocks_in_mcu = 0;
    for (int i = 0; i < ci.comps_in_scan; ++i) {
        const jpeg_component_info* info = ci.cur_comp_info[i];
        Component& c = scan.comp[i];
        c.frame_index = info->component_index;
        if (c.frame_index < 0 || c.frame_index >= ci.num_components) return false;
        c.h = c.frame_index == 0 ? hmax : 1;
        c.v = c.frame_index == 0 ? vmax : 1;
        if (ci.num_components == 3 && (info->h_samp_factor != c.h || info->v_samp_factor != c.v)) return false;
        c.nx = static_cast<int>(eighths) * hmax / c.h;
        c.ny = static_cast<int>(eighths) * vmax / c.v;
        const int dt = info->dc_tbl_no, at = info->ac_tbl_no, qt = info->quant_tbl_no;
        if (dt < 0 || dt >= NUM_HUFF_TBLS || at < 0 || at >= NUM_HUFF_TBLS || qt < 0 || qt >= NUM_QUANT_TBLS ||
            !ci.quant_tbl_ptrs[qt])
            return false;
        if (!dc_made[dt] && !Derive(ci.dc_huff_tbl_ptrs[dt], dc[dt])) return false;
        if (!ac_made[at] && !Derive(ci.ac_huff_tbl_ptrs[at], ac[at])) return false;
        dc_made[dt] = ac_made[at] = true;
        c.dc = &dc[dt];
        c.ac = &ac[at];
        MakeWeights(c, *ci.quant_tbl_ptrs[qt]);
        scan.blocks_in_mcu += c.h * c.v;
    }
    scan.gw = static_cast<int>(eighths) * hmax;
    scan.gh = static_cast<int>(eighths) * vmax;
    scan.record = static_cast<size_t>(scan.gw * scan.gh * scan.components + scan.blocks_in_mcu);
    const long mcu_w = kBlock * hmax, mcu_h = kBlock * vmax;
    scan.mcus_per_row = (static_cast<long>(ci.image_width) + mcu_w - 1) / mcu_w;
    scan.mcu_rows = (static_cast<long>(ci.image_height) + mcu_h - 1) / mcu_h;
    const uint64_t mcus = uint64_t(scan.mcus_per_row) * uint64_t(scan.mcu_rows);
    if (mcus == 0 || mcus > kMostMcus) return false;
    scan.mcus = static_cast<uint32_t>(mcus);
    scan.restart_interval = ci.restart_interval;
    return true;
}

// A part of the scan's bytes, unstuffed by one thread: it never ends inside
// a 0xFF and the byte after it. A first pass counts what it gives, a second
// writes it where the parts before it end.
struct Part {
    size_t from = 0, to = 0;
    size_t bytes = 0;  // unstuffed
    bool ended = false, broken = false;
    std::vector<std::pair<uint32_t, uint8_t>> restarts;  // where in the part, and the marker's number
};

// Unstuffs the part (into out when given). A marker other than a restart
// ends it: the end of the picture (EOI) as the scan should end, anything
// else (or the data cut short) broken. Written, it gives no more than it
// counted: data that another writer changed in between are broken.
void Unstuff(const uint8_t* in, size_t size, bool restarts, Part& p, uint8_t* out) {
    size_t at = p.from, n = 0;
    const size_t room = out ? p.bytes : SIZE_MAX;
    p.restarts.clear();
    while (at < p.to) {
        const void* mark = std::memchr(in + at, 0xff, p.to - at);
        const size_t run = mark ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - (in + at)) : p.to - at;
        if (run > room - n) {
            p.broken = true;
            break;
        }
        if (out) std::memcpy(out + n, in + at, run);
        n += run;
        at += run;
        if (at >= p.to) break;
        // Fill bytes (0xFF) may come before a marker.
        size_t next = at + 1;
        while (next < size && in[next] == 0xff) ++next;
        if (next >= size) {
            p.broken = true;
            break;
        }
        const uint8_t code = in[next];
        if (code == 0) {
            if (n == room) {
                p.broken = true;
                break;
            }
            if (out) out[n] = 0xff;
            ++n;
        } else if (code >= JPEG_RST0 && code <= JPEG_RST0 + 7 && restarts) {
            p.restarts.emplace_back(static_cast<uint32_t>(n), static_cast<uint8_t>(code - JPEG_RST0));
        } else {
            (code == JPEG_EOI ? p.ended : p.broken) = true;
            break;
        }
        at = next + 1;
    }
    p.bytes = n;
}

// Copies the scan's bytes without their stuffing, noting where each restart
// interval starts, in two passes (a count, then the copy), each reported as
// it ends (passed(1), passed(2); false from it stops there: kAborted).
// kNotImplemented unless the scan ends in the end of the picture (EOI) with
// its restart markers in order.
int Unstuff(const uint8_t* in, size_t size, Scan& scan, const Pool& pool, unsigned threads,
            const std::function<bool(int)>& passed) {
    if (size > kLargestScan) return kNotImplemented;
    std::vector<Part> parts(threads);
    size_t from = 0;
    for (unsigned j = 0; j < threads; ++j) {
        size_t to = j + 1 == threads ? size : std::max(from, size / threads * (j + 1));
        while (to < size && to > 0 && in[to - 1] == 0xff) ++to;
        parts[j].from = from;
        parts[j].to = to;
        from = to;
    }
    const bool restarts = scan.restart_interval != 0;
    pool.Run(threads, [&](unsigned j) { Unstuff(in, size, restarts, parts[j], nullptr); });
    // The parts up to the one that ends the scan; a part broken before it
    // breaks the scan, those after it (past the end of the picture) are not
    // its.
    size_t total = 0, used = 0;
    scan.restarts.clear();
    if (restarts) scan.restarts.push_back(0);
    std::vector<size_t> at(threads);
    for (; used < threads; ++used) {
        const Part& p = parts[used];
        if (p.broken) return kNotImplemented;
        at[used] = total;
        for (const auto& r : p.restarts) {
            if (((scan.restarts.size() - 1) & 7) != r.second) return kNotImplemented;
            scan.restarts.push_back(static_cast<uint32_t>(total + r.first));
        }
        total += p.bytes;
        if (p.ended) break;
    }
    if (used == threads) return kNotImplemented;  // no end marker: cut short
    if (!passed(1)) return kAborted;
    // Not cleared first: each thread's part is written (and its pages
    // touched) by that thread.
    scan.data.reset(new uint8_t[total + kPadding]);
    uint8_t* out = scan.data.get();
    pool.Run(static_cast<unsigned>(used + 1), [&](unsigned j) { Unstuff(in, size, restarts, parts[j], out + at[j]); });
    for (size_t j = 0; j <= used; ++j)
        if (parts[j].broken || parts[j].bytes != (j < used ? at[j + 1] : total) - at[j]) return kNotImplemented;
    std::memset(out + total, 0, kPadding);
    scan.bits = static_cast<uint32_t>(total * 8);
    return passed(2) ? kOk : kAborted;
}

// A stretch of the scan decoded by one thread: from MCU first at state
// start to MCU last (not included), which begins at end_pos.
struct Stretch {
    uint32_t first = 0, last = 0;
    State start;
    uint32_t end_pos = 0;
    // Of a speculative decode: the piece whose records (from record k on,
    // then those of its run into the next piece) hold it, and its
    // predictors' error there.
    int piece = -1;
    size_t k = 0;
    uint16_t error[kMaxComponents] = {0, 0, 0};
};

// Decodes a stretch into the canvas, each restart interval checked to end
// where the next begins; false where the data are not as they should be.
bool DecodeStretch(const Scan& scan, const Stretch& t) {
    State s = t.start;
    const unsigned ri = scan.restart_interval;
    for (uint32_t i = t.first; i < t.last; ++i) {
        if (ri && i != t.first && i % ri == 0) {
            // A restart: the bits left in the byte are padding.
            if (((s.pos + 7) >> 3) != scan.restarts[i / ri]) return false;
            s = State();
            s.pos = scan.restarts[i / ri] * 8;
        }
        if (!DecodeMcu<Mcu::kPaint>(scan, s, i)) return false;
    }
    if (ri && t.last % ri == 0 && t.last < scan.mcus) return ((s.pos + 7) >> 3) == t.end_pos / 8;
    return t.last < scan.mcus ? s.pos == t.end_pos : ((s.pos + 7) >> 3) == scan.bits / 8;
}

// With restart markers: stretches of whole intervals.
bool RestartStretches(const Scan& scan, unsigned pieces, std::vector<Stretch>& out) {
    const unsigned ri = scan.restart_interval;
    const size_t intervals = (scan.mcus + ri - 1) / ri;
    if (scan.restarts.size() != intervals) return false;
    pieces = static_cast<unsigned>(std::min<size_t>(pieces, intervals));
    for (unsigned j = 0; j < pieces; ++j) {
        const size_t a = intervals * j / pieces, b = intervals * (j + 1) / pieces;
        Stretch t;
        t.first = static_cast<uint32_t>(a * ri);
        t.last = static_cast<uint32_t>(std::min<size_t>(b * ri, scan.mcus));
        t.start.pos = scan.restarts[a] * 8;
        t.end_pos = b < intervals ? scan.restarts[b] * 8 : scan.bits;
        out.push_back(t);
    }
    return true;
}

// The first pass of a piece: the MCU starts a decode finds from the piece's
// first byte to its end, each with the predictors there. Where a code is
// broken (the start was not in step), it begins again at the next byte: breaks
// holds where each such new beginning lies in starts.
struct Piece {
    uint32_t begin = 0, end = 0;  // bit positions
    std::vector<State> starts;
    std::vector<int16_t> records;  // of each MCU in starts
    std::vector<size_t> breaks;
    State after;                  // the state after the last MCU in starts
    std::vector<int16_t> run_on;  // the records of the right decode's run into the next piece
};

// budget: the MCU starts all pieces may still keep, taken kStartsAtATime at a
// time; false when it ran out.
bool FindStarts(const Scan& scan, Piece& p, std::atomic<int64_t>& budget) {
    State s;
    s.pos = p.begin;
    size_t allowed = 0;
    while (s.pos < p.end && p.starts.size() < scan.mcus) {
        if (p.starts.size() == allowed) {
            if (budget.fetch_sub(kStartsAtATime) < static_cast<int64_t>(kStartsAtATime)) return false;
            allowed += kStartsAtATime;
            p.starts.reserve(allowed);
            p.records.reserve(allowed * scan.record);
        }
        const State at = s;
        const size_t kept = p.records.size();
        p.records.resize(kept + scan.record);
        if (DecodeMcu<Mcu::kStore>(scan, s, 0, p.records.data() + kept)) {
            p.starts.push_back(at);
            p.after = s;
            continue;
        }
        p.records.resize(kept);
        // Not in step (or past the end): begin again at the next byte.
        s = State();
        s.pos = ((at.pos >> 3) + 1) * 8;
        if (s.pos >= p.end) break;
        p.breaks.push_back(p.starts.size());
        p.after = s;
    }
    if (p.starts.empty()) p.after = s;
    return true;
}

// Joins the pieces: follows each right decode into the next piece until it
// meets one of that piece's MCU starts. False when it never does.
bool SpeculativeStretches(const Scan& scan, std::vector<Piece>& pieces, std::vector<Stretch>& out) {
    if (pieces.empty() || !pieces[0].breaks.empty() || pieces[0].starts.empty()) return false;
    // The first MCU of the piece that the right decode has reached, its number
    // in the scan, and the predictors' error in that piece's first pass.
    size_t k = 0;
    uint32_t number = 0;
    uint16_t error[kMaxComponents] = {0, 0, 0};
    for (size_t j = 0; j < pieces.size(); ++j) {
        Piece& p = pieces[j];
        Stretch t;
        t.first = number;
        t.start = p.starts[k];
        for (int c = 0; c < kMaxComponents; ++c) t.start.dc[c] = static_cast<uint16_t>(t.start.dc[c] + error[c]);
        t.piece = static_cast<int>(j);
        t.k = k;
        std::copy(error, error + kMaxComponents, t.error);
        const uint64_t count = p.starts.size() - k;
        if (number + count > scan.mcus) return false;
        if (j + 1 == pieces.size()) {
            // The last piece holds the rest of the MCUs, and nothing after them.
            if (number + count != scan.mcus || (p.after.pos + 7) / 8 != scan.bits / 8) return false;
            t.last = scan.mcus;
            t.end_pos = scan.bits;
            out.push_back(t);
            return true;
        }
        // The right decode goes on from p.after into the next piece.
        const Piece& q = pieces[j + 1];
        State s = p.after;
        uint32_t at = static_cast<uint32_t>(number + count);
        size_t m = 0;
        for (;;) {
            while (m < q.starts.size() && q.starts[m].pos < s.pos) ++m;
            if (m == q.starts.size()) return false;
            if (q.starts[m].pos == s.pos) break;
            if (at >= scan.mcus) return false;
            const size_t kept = p.run_on.size();
            p.run_on.resize(kept + scan.record);
            if (!DecodeMcu<Mcu::kStore>(scan, s, 0, p.run_on.data() + kept)) return false;
            ++at;
        }
        // From there on the next piece's own pass is right: unless it broke off
        // after it, which a right decode never does.
        if (!q.breaks.empty() && q.breaks.back() > m) return false;
        t.last = at;
        t.end_pos = s.pos;
        out.push_back(t);
        for (int c = 0; c < kMaxComponents; ++c)
            error[c] = static_cast<uint16_t>(s.dc[c] + error[c] - q.starts[m].dc[c]);
        k = m;
        number = at;
    }
    return false;
}

int Parallel(const jpeg_decompress_struct& ci, unsigned eighths, int orientation, Canvas& canvas) {
    Scan scan;
    Huffman dc[NUM_HUFF_TBLS], ac[NUM_HUFF_TBLS];
    if (!ci.src || !Layout(ci, eighths, scan, dc, ac)) return kNotImplemented;
    const size_t size = ci.src->bytes_in_buffer;
    // Pieces of the scan a few times as many as threads, taken as threads come
    // free: on a busy machine one slow thread then holds up less. The pieces
    // depend on the file alone, and the pixels on neither.
    const unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
    const unsigned pieces =
        static_cast<unsigned>(std::min<size_t>(kPiecesPerThread * kMaxThreads, size / kLeastPieceBytes));
    // A machine of one thread decodes the pieces in turn: the pixels are the
    // same on every machine.
    if (pieces < 2) return kNotImplemented;
    scan.width = static_cast<long>((uint64_t(ci.image_width) * eighths + kBlock - 1) / kBlock);
    scan.height = static_cast<long>((uint64_t(ci.image_height) * eighths + kBlock - 1) / kBlock);
    const long h = scan.height;
    // The progress: a tenth for the unstuffing, to half for the speculative
    // pass where there is one, the rest for the painting. The host hears at
    // the end of each pass whoever ends its last piece (in a pass the kept
    // threads may end all pieces but the caller's at once).
    const Pool pool{threads};
    const int unstuffed = Unstuff(ci.src->next_input_byte, size, scan, pool, pieces,
                                  [&](int pass) { return canvas.Tick(h / 20 * pass, h); });
    if (unstuffed != kOk) return unstuffed;
    const bool turned = SwapsSides(orientation);
    if ((turned ? scan.height : scan.width) != canvas.width() || (turned ? scan.width : scan.height) != canvas.height())
        return kInternalError;
    // Where the stored picture's pixels go, turned as the orientation says.
    const long w = scan.width;
    const ptrdiff_t bgr = 3, stride = canvas.stride();
    long row0, col0;
    if (!turned) {
        const bool upside_down = orientation == kUpsideDown || orientation == kFlipped;
        const bool mirrored = orientation == kMirrored || orientation == kUpsideDown;
        row0 = upside_down ? h - 1 : 0;
        col0 = mirrored ? w - 1 : 0;
        scan.sy = upside_down ? stride : -stride;
        scan.sx = mirrored ? -bgr : bgr;
    } else {
        const bool down = orientation == kTransposed || orientation == kTurnedRight;
        const bool right = orientation == kTransposed || orientation == kTurnedLeft;
        row0 = down ? 0 : w - 1;
        col0 = right ? 0 : h - 1;
        scan.sx = down ? -stride : stride;
        scan.sy = right ? bgr : -bgr;
    }
    scan.base = canvas.Row(row0) + col0 * bgr;

    std::vector<Stretch> stretches;
    std::vector<Piece> found;
    if (scan.restart_interval && scan.restarts.size() > 1) {
        if (!RestartStretches(scan, pieces, stretches)) return kNotImplemented;
    } else {
        if (scan.restart_interval && scan.restart_interval < scan.mcus) return kNotImplemented;
        // Each MCU's record is kept until it is painted.
        if (uint64_t(scan.mcus) * scan.record * sizeof(int16_t) > kMostRecordBytes) return kNotImplemented;
        found.resize(pieces);
        for (unsigned j = 0; j < pieces; ++j) {
            // A piece never begins on the byte after a 0xFF (its stuffed zero,
            // which the unstuffed data no longer hold): any byte will do.
            found[j].begin = static_cast<uint32_t>(uint64_t(scan.bits / 8) * j / pieces * 8);
            found[j].end = static_cast<uint32_t>(uint64_t(scan.bits / 8) * (j + 1) / pieces * 8);
        }
        found.back().end = scan.bits;
        std::atomic<int64_t> budget{static_cast<int64_t>(scan.mcus + scan.mcus / 8 + pieces * kStartsAtATime)};
        std::atomic<bool> spent{false};
        const bool going = pool.Run(
            pieces,
            [&](unsigned j) {
                if (!FindStarts(scan, found[j], budget)) spent = true;
            },
            [&](unsigned done) {
                return canvas.Tick(h / 10 + (h / 2 - h / 10) * static_cast<long>(done) / pieces, h);
            });
        if (!going) return kAborted;
        if (spent || !SpeculativeStretches(scan, found, stretches)) return kNotImplemented;
    }
    std::atomic<bool> broken{false};
    if (!canvas.Tick(h / 2, h)) return kAborted;
    const unsigned count = static_cast<unsigned>(stretches.size());
    const bool going = pool.Run(
        count,
        [&](unsigned j) {
            const Stretch& t = stretches[j];
            if (t.piece < 0) {
                if (!broken && !DecodeStretch(scan, t)) broken = true;
                return;
            }
            const Piece& p = found[t.piece];
            const size_t own = p.starts.size() - t.k;
            for (uint32_t i = 0; i < t.last - t.first; ++i) {
                const int16_t* record =
                    i < own ? &p.records[(t.k + i) * scan.record] : &p.run_on[(i - own) * scan.record];
                PaintRecord(scan, record, t.error, t.first + i);
            }
        },
        [&](unsigned done) {
            return done == count || canvas.Tick(h / 2 + (h - h / 2) * static_cast<long>(done) / count, h);
        });
    if (!going) return kAborted;
    if (broken) return kNotImplemented;
    return canvas.Tick(h, h) ? kOk : kAborted;
}

}  // namespace

int DecodeReducedInParallel(const jpeg_decompress_struct& ci, unsigned eighths, int orientation, Canvas& canvas) {
    try {
        return Parallel(ci, eighths, orientation, canvas);
    } catch (const std::bad_alloc&) {
        // Its copy of the scan and its notes did not fit: libjpeg needs neither.
        return kNotImplemented;
    }
}

}  // namespace ifnorva
