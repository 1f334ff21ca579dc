// Embedded colour profiles through Little CMS: the picture's colours turned
// into sRGB, relative colorimetric with black-point compensation. Transforms
// are kept for the last few profiles seen (a folder of photos from one camera
// shares one), behind a lock: the host may decode on several threads at once.
// The usual profile of a photo, a matrix and three curves, is applied by a
// loop of our own (Little CMS's own costs more than the decode); it is checked
// against Little CMS's transform when made, and left out where they differ.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include <lcms2.h>
#include <lcms2_plugin.h>

#include "Codec.h"
#include "Workers.h"

namespace ifnorva {
namespace {

// Profiles remembered, each with its transform (or the fact that it has none).
constexpr size_t kCachedProfiles = 4;

// No transform of any sound profile needs a block this large; a profile that
// asks for one is refused as hostile, not reported as memory running out.
constexpr cmsUInt32Number kLargestBlock = 64u << 20;

// Set when an allocation Little CMS was entitled to failed: the transform is
// missing for want of memory, not because the profile is bad.
thread_local bool ran_out = false;

void* Allocate(cmsContext, cmsUInt32Number size) {
    if (size > kLargestBlock) return nullptr;
    void* p = std::malloc(size);
    if (!p) ran_out = true;
    return p;
}

void Free(cmsContext, void* p) { std::free(p); }

void* Reallocate(cmsContext, void* p, cmsUInt32Number size) {
    if (size > kLargestBlock) return nullptr;
    void* q = std::realloc(p, size);
    if (!q) ran_out = true;
    return q;
}

// A broken profile is an ordinary event: shown unconverted, never reported.
void IgnoreError(cmsContext, cmsUInt32Number, const char*) {}

struct Entry {
    std::vector<uint8_t> profile;
    uint32_t hash;
    Pixels in, out;
    std::shared_ptr<const ColourTransform> transform;
};

// Little CMS's context (our allocator, our error handler) and the remembered
// transforms, made together on first use. The transforms go before the
// context they were made in.
struct Shared {
    cmsPluginMemHandler memory{};
    cmsContext context = nullptr;
    rtl::Lock lock;
    // Most recently used first.
    std::list<Entry> cache;
    Shared() {
        memory.base.Magic = cmsPluginMagicNumber;
        memory.base.ExpectedVersion = LCMS_VERSION;
        memory.base.Type = cmsPluginMemHandlerSig;
        memory.MallocPtr = Allocate;
        memory.FreePtr = Free;
        memory.ReallocPtr = Reallocate;
        context = cmsCreateContext(&memory, nullptr);
        if (context) cmsSetLogErrorHandlerTHR(context, IgnoreError);
    }
    ~Shared() {
        cache.clear();
        if (context) cmsDeleteContext(context);
    }
};

Shared& TheShared() {
    static Shared shared;
    return shared;
}

cmsUInt32Number Format(Pixels p) {
    switch (p) {
    case Pixels::kBgr:
        return TYPE_BGR_8;
    case Pixels::kBgra:
        return TYPE_BGRA_8;
    case Pixels::kCmyk:
        return TYPE_CMYK_8;
    case Pixels::kInvertedCmyk:
        return TYPE_CMYK_8_REV;
    case Pixels::kGrey:
        return TYPE_GRAY_8;
    case Pixels::kRgb16:
        return TYPE_RGB_16;
    case Pixels::kRgba16:
        return TYPE_RGBA_16;
    }
    return 0;
}

bool IsCmyk(Pixels p) { return p == Pixels::kCmyk || p == Pixels::kInvertedCmyk; }
bool IsWide(Pixels p) { return p == Pixels::kRgb16 || p == Pixels::kRgba16; }

size_t PixelBytes(Pixels p) {
    switch (p) {
    case Pixels::kGrey:
        return 1;
    case Pixels::kBgr:
        return 3;
    case Pixels::kRgb16:
        return 6;
    case Pixels::kRgba16:
        return 8;
    default:
        return 4;
    }
}

// The 8-bit layout a conversion of p's pixels writes by itself.
Pixels Narrowed(Pixels p) { return p == Pixels::kRgb16 ? Pixels::kBgr : p == Pixels::kRgba16 ? Pixels::kBgra : p; }

cmsColorSpaceSignature Space(Pixels p) {
    return IsCmyk(p) ? cmsSigCmykData : p == Pixels::kGrey ? cmsSigGrayData : cmsSigRgbData;
}

// A 16-bit sample brought down to 8 bits, rounded as Little CMS rounds it.
inline uint8_t Narrow(uint16_t v) { return static_cast<uint8_t>((v * 65281u + 8388608u) >> 24); }

struct Profile {
    cmsHPROFILE h = nullptr;
    explicit Profile(cmsHPROFILE profile) : h(profile) {}
    ~Profile() {
        if (h) cmsCloseProfile(h);
    }
};

// A matrix-shaper profile to sRGB, in floats: each channel's code through its
// curve to linear light and the two spaces' matrices in one (a table per
// channel of its column times its linear value, so that a pixel is the sum of
// three), clipped, and back through sRGB's curve (a table fine enough to be
// exact in 8 bits). 16-bit samples index their tables by their top 12 bits,
// rounded: finer than any 8-bit result tells apart.
struct MatrixShaper {
    static constexpr int kSteps = 8192;
    static constexpr int kWideShift = 4, kWideCodes = (65535 >> kWideShift) + 2;
    // Of each channel (R, G, B) and code: its share of the sRGB pixel's
    // linear R, G, B (and a zero).
    std::vector<float> share;
    int codes;
    uint8_t encoded[kSteps + 1];
    size_t in_bytes, out_bytes;
    bool wide, alpha;

    explicit MatrixShaper(Pixels in)
        : codes(IsWide(in) ? kWideCodes : 256),
          in_bytes(PixelBytes(in)),
          out_bytes(IsWide(in) ? in_bytes / 2 : in_bytes),
          wide(IsWide(in)),
          alpha(in == Pixels::kRgba16) {
        share.resize(static_cast<size_t>(3 * codes * 4));
    }
    float* Share(int channel, int code) { return &share[static_cast<size_t>((channel * codes + code) * 4)]; }

    // The pixel's three shares summed, clipped and encoded, written B, G, R.
    static void Put(__m128 v, const uint8_t* encoded, uint8_t* out) {
        v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const __m128i k = _mm_cvtps_epi32(_mm_mul_ps(v, _mm_set1_ps(kSteps)));
        out[0] = encoded[_mm_extract_epi16(k, 4)];
        out[1] = encoded[_mm_extract_epi16(k, 2)];
        out[2] = encoded[_mm_extract_epi16(k, 0)];
    }

    void Convert(const uint8_t* in, uint8_t* out, long pixels) const {
        const float *r = share.data(), *g = r + codes * 4, *b = g + codes * 4;
        if (!wide) {
            const size_t n = in_bytes;
            for (long i = 0; i < pixels; ++i, in += n, out += n)
                Put(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(r + in[2] * 4), _mm_loadu_ps(g + in[1] * 4)),
                               _mm_loadu_ps(b + in[0] * 4)),
                    encoded, out);
            return;
        }
        constexpr unsigned half = 1u << kWideShift >> 1;
        for (long i = 0; i < pixels; ++i, in += in_bytes, out += out_bytes) {
            uint16_t s[4];
            std::memcpy(s, in, in_bytes);
            Put(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(r + ((s[0] + half) >> kWideShift) * 4),
                                      _mm_loadu_ps(g + ((s[1] + half) >> kWideShift) * 4)),
                           _mm_loadu_ps(b + ((s[2] + half) >> kWideShift) * 4)),
                encoded, out);
            if (alpha) out[3] = Narrow(s[3]);
        }
    }
};

}  // namespace

struct ColourTransform {
    std::shared_ptr<void> lcms;
    std::unique_ptr<MatrixShaper> fast;
};

namespace {

// The three colorants of a matrix-shaper profile as matrix columns (XYZ).
bool Colorants(cmsHPROFILE p, double m[3][3]) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[c]));
        if (!xyz) return false;
        m[0][c] = xyz->X, m[1][c] = xyz->Y, m[2][c] = xyz->Z;
    }
    return true;
}

bool Invert(const double a[3][3], double r[3][3]) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!(std::fabs(det) > 1e-9)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det;
        }
    return true;
}

// Our own loop for an RGB matrix-shaper profile whose black is black (so that
// black-point compensation changes nothing), when it gives what t gives
// within one step on a grid of colours; otherwise none.
std::unique_ptr<MatrixShaper> FastPath(cmsHPROFILE source, cmsHPROFILE srgb, cmsHTRANSFORM t, Pixels in) {
    if (!cmsIsMatrixShaper(source)) return nullptr;
    cmsCIEXYZ black;
    if (!cmsDetectBlackPoint(&black, source, INTENT_RELATIVE_COLORIMETRIC, 0) || black.Y > 1e-4) return nullptr;
    double from[3][3], to[3][3], back[3][3];
    if (!Colorants(source, from) || !Colorants(srgb, to) || !Invert(to, back)) return nullptr;
    std::unique_ptr<MatrixShaper> f(new MatrixShaper(in));
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[c]));
        if (!curve) return nullptr;
        float column[3];
        for (int i = 0; i < 3; ++i)
            column[i] = static_cast<float>(back[i][0] * from[0][c] + back[i][1] * from[1][c] + back[i][2] * from[2][c]);
        for (int v = 0; v < f->codes; ++v) {
            const float code = f->wide ? std::min(1.0f, v * float(1 << MatrixShaper::kWideShift) / 65535) : v / 255.0f;
            const float lin = cmsEvalToneCurveFloat(curve, code);
            float* share = f->Share(c, v);
            for (int i = 0; i < 3; ++i) share[i] = column[i] * lin;
            share[3] = 0;
        }
    }
    const auto* srgb_curve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
    if (!srgb_curve) return nullptr;
    cmsToneCurve* encode = cmsReverseToneCurve(srgb_curve);
    if (!encode) return nullptr;
    for (int i = 0; i <= MatrixShaper::kSteps; ++i) {
        const float v = cmsEvalToneCurveFloat(encode, static_cast<float>(i) / MatrixShaper::kSteps);
        f->encoded[i] = static_cast<uint8_t>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255));
    }
    cmsFreeToneCurve(encode);
    // The check: every 15th code of each channel (its 16-bit equal), both
    // ways.
    constexpr int kGrid = 18, kStride = 15, kCount = kGrid * kGrid * kGrid;
    std::vector<uint8_t> grid(kCount * f->in_bytes, 0xff);
    for (int i = 0; i < kCount; ++i) {
        const int code[3] = {i % kGrid * kStride, i / kGrid % kGrid * kStride, i / kGrid / kGrid * kStride};
        for (int c = 0; c < 3; ++c) {
            if (f->wide) {
                const uint16_t v = static_cast<uint16_t>(code[c] * 257);
                std::memcpy(&grid[i * f->in_bytes + c * 2], &v, 2);
            } else {
                grid[i * f->in_bytes + c] = static_cast<uint8_t>(code[c]);
            }
        }
    }
    std::vector<uint8_t> ours(kCount * f->out_bytes), theirs(ours.size());
    f->Convert(grid.data(), ours.data(), kCount);
    cmsDoTransform(t, grid.data(), theirs.data(), kCount);
    for (size_t i = 0; i < ours.size(); ++i) {
        if (f->out_bytes == 4 && i % 4 == 3) continue;
        if (std::abs(ours[i] - theirs[i]) > 1) return nullptr;
    }
    return f;
}

// The transform from the profile's colours to sRGB, or none when the profile
// cannot be read or describes colours of another kind than the pixels'.
// Throws std::bad_alloc when memory ran out on the way.
std::shared_ptr<const ColourTransform> MakeTransform(cmsContext ctx, Bytes icc, Pixels in, Pixels out) {
    if (!ctx) throw std::bad_alloc();
    ran_out = false;
    std::shared_ptr<ColourTransform> transform;
    {
        Profile source(cmsOpenProfileFromMemTHR(ctx, icc.data, static_cast<cmsUInt32Number>(icc.size)));
        Profile srgb(cmsCreate_sRGBProfileTHR(ctx));
        if (source.h && srgb.h) {
            const cmsProfileClassSignature kind = cmsGetDeviceClass(source.h);
            const cmsColorSpaceSignature space = cmsGetColorSpace(source.h);
            const bool usable = kind != cmsSigLinkClass && kind != cmsSigAbstractClass &&
                                kind != cmsSigNamedColorClass && space == Space(in);
            // Little CMS would sample a 16-bit transform into a grid too coarse
            // for a steep curve (PQ's): it is kept whole, as the check of our
            // own loop, which then does the work.
            cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION;
            if (IsWide(in)) flags |= cmsFLAGS_NOOPTIMIZE;
            if (in == Pixels::kRgba16) flags |= cmsFLAGS_COPY_ALPHA;
            if (usable) {
                cmsHTRANSFORM t = cmsCreateTransformTHR(ctx, source.h, Format(in), srgb.h, Format(out),
                                                        INTENT_RELATIVE_COLORIMETRIC, flags);
                if (t) {
                    transform = std::make_shared<ColourTransform>();
                    transform->lcms.reset(t, cmsDeleteTransform);
                    if (space == cmsSigRgbData && out == Narrowed(in))
                        transform->fast = FastPath(source.h, srgb.h, t, in);
                }
            }
        }
    }
    if (!transform && ran_out) throw std::bad_alloc();
    return transform;
}

uint32_t Hash(Bytes b) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < b.size; ++i) h = (h ^ b.data[i]) * 16777619u;
    return h;
}

}  // namespace

ColourConversion ColourConversion::ToSrgb(Bytes icc, Pixels in, Pixels out) {
    ColourConversion c;
    if (!icc.data || icc.size == 0) return c;
    const uint32_t hash = Hash(icc);
    Shared& shared = TheShared();
    std::list<Entry>& cache = shared.cache;
    std::lock_guard<rtl::Lock> hold(shared.lock);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->hash == hash && it->in == in && it->out == out && it->profile.size() == icc.size &&
            std::memcmp(it->profile.data(), icc.data, icc.size) == 0) {
            cache.splice(cache.begin(), cache, it);
            c.transform_ = it->transform;
            return c;
        }
    }
    Entry e{std::vector<uint8_t>(icc.data, icc.data + icc.size), hash, in, out,
            MakeTransform(shared.context, icc, in, out)};
    c.transform_ = e.transform;
    cache.push_front(std::move(e));
    if (cache.size() > kCachedProfiles) cache.pop_back();
    return c;
}

namespace {

// sRGB's own curve, as Little CMS's parameters.
const cmsFloat64Number kSrgbCurve[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};

// The conversion of the RGB space of this white, these primaries and this
// curve (for all three channels; freed here), from pixels of layout in to
// their 8-bit layout.
ColourConversion FromSpace(cmsContext ctx, const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                           cmsToneCurve* curve, Pixels in) {
    std::vector<uint8_t> bytes;
    if (curve) {
        cmsToneCurve* curves[3] = {curve, curve, curve};
        Profile p(cmsCreateRGBProfileTHR(ctx, &white, &primaries, curves));
        cmsFreeToneCurve(curve);
        cmsUInt32Number n = 0;
        if (p.h && cmsSaveProfileToMem(p.h, nullptr, &n) && n > 0) {
            bytes.resize(n);
            if (!cmsSaveProfileToMem(p.h, bytes.data(), &n)) bytes.clear();
        }
    }
    if (bytes.empty()) {
        if (ran_out) throw std::bad_alloc();
        return {};
    }
    return ColourConversion::ToSrgb({bytes.data(), bytes.size()}, in, Narrowed(in));
}

// H.273's colour primaries: white, red, green, blue (x, y).
struct CicpPrimaries {
    int code;
    double xy[8];
};
constexpr double kD65[2] = {0.3127, 0.3290};
const CicpPrimaries kCicpPrimaries[] = {
    {1, {kD65[0], kD65[1], 0.640, 0.330, 0.300, 0.600, 0.150, 0.060}},   // BT.709, sRGB
    {4, {0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08}},             // BT.470 System M, illuminant C
    {5, {kD65[0], kD65[1], 0.64, 0.33, 0.29, 0.60, 0.15, 0.06}},         // BT.601 625 lines
    {6, {kD65[0], kD65[1], 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}},   // BT.601 525 lines
    {7, {kD65[0], kD65[1], 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}},   // SMPTE 240M
    {8, {0.310, 0.316, 0.681, 0.319, 0.243, 0.692, 0.145, 0.049}},       // generic film, illuminant C
    {9, {kD65[0], kD65[1], 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}},   // BT.2020, BT.2100
    {11, {0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}},      // DCI-P3, DCI white
    {12, {kD65[0], kD65[1], 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}},  // Display P3
    {22, {kD65[0], kD65[1], 0.630, 0.340, 0.295, 0.605, 0.155, 0.077}},  // EBU Tech. 3213
};
constexpr int kUnspecified = 2, kBt709 = 1;

enum class Transfer { kNone, kSrgb, kGamma22, kGamma28, kLinear, kPq, kHlg };

Transfer CicpTransfer(int code) {
    switch (code) {
    // BT.709's family (and none named) is taken as sRGB's curve: what every
    // viewer shows such pictures with, and what keeps BT.709's primaries with
    // it a picture shown as stored.
    case 1:
    case 2:
    case 6:
    case 13:
    case 14:
    case 15:
        return Transfer::kSrgb;
    case 4:
        return Transfer::kGamma22;
    case 5:
        return Transfer::kGamma28;
    case 8:
        return Transfer::kLinear;
    case 16:
        return Transfer::kPq;
    case 18:
        return Transfer::kHlg;
    default:
        return Transfer::kNone;
    }
}

// Display light of a PQ signal (SMPTE ST 2084), cd/m2.
double PqLight(double e) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(e, 1 / m2);
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// Display light of an HLG signal (BT.2100) on a 1000 cd/m2 display: the
// inverse OETF, then the OOTF's system gamma 1.2, channel by channel (exact
// for greys, near enough for colours).
double HlgLight(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    const double scene = e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
    return 1000 * std::pow(scene, 1.2);
}

// Display light to sRGB's linear range: diffuse white (BT.2408's 203 cd/m2)
// is 1; up to a knee below it light is kept as it is, above the knee it is
// rolled off towards 1 with the same slope there, so that highlights fade
// into white rather than clip at a line.
double ToSdr(double light) {
    constexpr double kWhite = 203, kKnee = 0.97;
    const double x = light / kWhite;
    return x <= kKnee ? x : 1 - (1 - kKnee) * std::exp(-(x - kKnee) / (1 - kKnee));
}

// A tabulated curve fine enough for 12-bit samples.
cmsToneCurve* Tabulated(cmsContext ctx, double (*light)(double)) {
    constexpr int kEntries = 4096;
    std::vector<cmsUInt16Number> table(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const double v = ToSdr(light(static_cast<double>(i) / (kEntries - 1)));
        table[i] = static_cast<cmsUInt16Number>(std::lround(std::min(1.0, std::max(0.0, v)) * 65535));
    }
    return cmsBuildTabulatedToneCurve16(ctx, kEntries, table.data());
}

}  // namespace

ColourConversion ColourConversion::FromChromaticities(const double xy[8], double gamma, Pixels layout) {
    cmsContext ctx = TheShared().context;
    if (!ctx) throw std::bad_alloc();
    ran_out = false;
    const cmsCIExyY white{xy[0], xy[1], 1};
    const cmsCIExyYTRIPLE primaries{{xy[2], xy[3], 1}, {xy[4], xy[5], 1}, {xy[6], xy[7], 1}};
    // sRGB's own curve when the picture names none.
    return FromSpace(ctx, white, primaries,
                     gamma > 0 ? cmsBuildGamma(ctx, gamma) : cmsBuildParametricToneCurve(ctx, 4, kSrgbCurve), layout);
}

ColourConversion ColourConversion::FromCicp(int primaries, int transfer, Pixels layout) {
    const Transfer curve = CicpTransfer(transfer);
    if (curve == Transfer::kNone) return {};
    if ((primaries == kBt709 || primaries == kUnspecified) && curve == Transfer::kSrgb) return {};
    const int code = primaries == kUnspecified ? kBt709 : primaries;
    const CicpPrimaries* space = nullptr;
    for (const CicpPrimaries& p : kCicpPrimaries)
        if (p.code == code) space = &p;
    if (!space) return {};
    cmsContext ctx = TheShared().context;
    if (!ctx) throw std::bad_alloc();
    ran_out = false;
    cmsToneCurve* tone = nullptr;
    switch (curve) {
    case Transfer::kSrgb:
        tone = cmsBuildParametricToneCurve(ctx, 4, kSrgbCurve);
        break;
    case Transfer::kGamma22:
        tone = cmsBuildGamma(ctx, 2.2);
        break;
    case Transfer::kGamma28:
        tone = cmsBuildGamma(ctx, 2.8);
        break;
    case Transfer::kLinear:
        tone = cmsBuildGamma(ctx, 1.0);
        break;
    case Transfer::kPq:
        tone = Tabulated(ctx, PqLight);
        break;
    case Transfer::kHlg:
        tone = Tabulated(ctx, HlgLight);
        break;
    case Transfer::kNone:
        break;
    }
    const double* xy = space->xy;
    return FromSpace(ctx, {xy[0], xy[1], 1}, {{xy[2], xy[3], 1}, {xy[4], xy[5], 1}, {xy[6], xy[7], 1}}, tone, layout);
}

void ColourConversion::Convert(const uint8_t* in, uint8_t* out, long pixels) const {
    if (!transform_ || pixels <= 0) return;
    if (transform_->fast)
        transform_->fast->Convert(in, out, pixels);
    else
        cmsDoTransform(transform_->lcms.get(), in, out, static_cast<cmsUInt32Number>(pixels));
}

void ColourConversion::ConvertCanvas(Canvas& canvas) const {
    if (!transform_) return;
    for (long y = 0; y < canvas.height(); ++y) Convert(canvas.Row(y), canvas.Row(y), canvas.width());
}

}  // namespace ifnorva

namespace ifnorva {

namespace {

// Threads beside the decoder's: one converts faster than libjpeg-turbo
// decodes, the second is for a busy machine.
constexpr unsigned kMaxHelpers = 2;
// Pictures below this size are converted on the decoder's thread: a thread
// costs more to start than their conversion.
constexpr uint64_t kThreadedPixels = uint64_t(1) << 20;
// Pixels a thread takes at a time, and is woken for: few wakings (each is
// dear under Wine), and a short tail after the decode.
constexpr long kChunkPixels = 1 << 18;

}  // namespace

struct RowConversion::State {
    const ColourConversion& colour;
    Canvas& canvas;
    rtl::Lock lock;
    rtl::Condition wake;
    long ready = 0, taken = 0, chunk = 1;
    bool finishing = false, stopping = false;
    std::exception_ptr failure;
    // The helpers, as bands of the plug-in's kept threads; none for a small picture.
    std::optional<rtl::BackgroundBands> helpers;

    State(const ColourConversion& c, Canvas& v) : colour(c), canvas(v) {}

    void Convert(long y0, long n) {
        for (long y = y0; y < y0 + n; ++y) colour.Convert(canvas.Row(y), canvas.Row(y), canvas.width());
    }

    // Converts the rows handed over until there are no more to come.
    void Work() {
        for (;;) {
            long y0, n;
            {
                std::unique_lock<rtl::Lock> hold(lock);
                wake.Wait(hold, [this] { return stopping || finishing || taken < ready; });
                if (stopping || taken >= ready) return;
                y0 = taken;
                n = std::min(ready - taken, chunk);
                taken += n;
            }
            try {
                Convert(y0, n);
            } catch (...) {
                std::lock_guard<rtl::Lock> hold(lock);
                if (!failure) failure = std::current_exception();
                stopping = true;
                wake.WakeAll();
                return;
            }
        }
    }
};

RowConversion::RowConversion(const ColourConversion& colour, Canvas& canvas) : state_(new State(colour, canvas)) {
    State& s = *state_;
    s.chunk = std::max(1L, kChunkPixels / std::max(1L, canvas.width()));
    const unsigned hardware = std::thread::hardware_concurrency();
    const unsigned helpers = std::min(kMaxHelpers, hardware > 1 ? hardware - 1 : 0);
    if (!colour || helpers == 0 || uint64_t(canvas.width()) * uint64_t(canvas.height()) < kThreadedPixels) return;
    // A helper the pool has no thread for runs at Finish, on the caller's thread.
    s.helpers.emplace(
        Workers::Get(), static_cast<int>(helpers), [](void* state, int) { static_cast<State*>(state)->Work(); }, &s);
}

RowConversion::~RowConversion() {
    {
        std::lock_guard<rtl::Lock> hold(state_->lock);
        state_->stopping = true;
    }
    state_->wake.WakeAll();
    state_->helpers.reset();
}

void RowConversion::Ready(long rows) {
    State& s = *state_;
    if (!s.colour) return;
    if (!s.helpers) {
        s.Convert(s.taken, rows - s.taken);
        s.taken = s.ready = rows;
        return;
    }
    bool wake;
    {
        std::lock_guard<rtl::Lock> hold(s.lock);
        s.ready = rows;
        wake = s.ready - s.taken >= s.chunk;
    }
    if (wake) s.wake.WakeOne();
}

void RowConversion::Finish() {
    State& s = *state_;
    if (!s.helpers) return;
    {
        std::lock_guard<rtl::Lock> hold(s.lock);
        s.finishing = true;
    }
    s.wake.WakeAll();
    s.Work();
    s.helpers->Wait();
    s.helpers.reset();
    if (s.failure) std::rethrow_exception(s.failure);
}

}  // namespace ifnorva
