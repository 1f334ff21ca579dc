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
#include <list>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include <lcms2.h>
#include <lcms2_plugin.h>

#include "Codec.h"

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
    std::mutex lock;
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
    }
    return 0;
}

bool IsCmyk(Pixels p) { return p == Pixels::kCmyk || p == Pixels::kInvertedCmyk; }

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
// exact in 8 bits).
struct MatrixShaper {
    static constexpr int kSteps = 8192;
    // Of each channel (R, G, B) and code: its share of the sRGB pixel's
    // linear R, G, B (and a zero).
    float share[3][256][4];
    uint8_t encoded[kSteps + 1];
    size_t pixel_bytes;

    void Convert(const uint8_t* in, uint8_t* out, long pixels) const {
        const size_t n = pixel_bytes;
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), steps = _mm_set1_ps(kSteps);
        for (long i = 0; i < pixels; ++i, in += n, out += n) {
            __m128 v = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(share[0][in[2]]), _mm_loadu_ps(share[1][in[1]])),
                                  _mm_loadu_ps(share[2][in[0]]));
            v = _mm_min_ps(_mm_max_ps(v, zero), one);
            const __m128i k = _mm_cvtps_epi32(_mm_mul_ps(v, steps));
            out[0] = encoded[_mm_extract_epi16(k, 4)];
            out[1] = encoded[_mm_extract_epi16(k, 2)];
            out[2] = encoded[_mm_extract_epi16(k, 0)];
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
std::unique_ptr<MatrixShaper> FastPath(cmsHPROFILE source, cmsHPROFILE srgb, cmsHTRANSFORM t, Pixels layout) {
    if (!cmsIsMatrixShaper(source)) return nullptr;
    cmsCIEXYZ black;
    if (!cmsDetectBlackPoint(&black, source, INTENT_RELATIVE_COLORIMETRIC, 0) || black.Y > 1e-4) return nullptr;
    double from[3][3], to[3][3], back[3][3];
    if (!Colorants(source, from) || !Colorants(srgb, to) || !Invert(to, back)) return nullptr;
    std::unique_ptr<MatrixShaper> f(new MatrixShaper);
    f->pixel_bytes = layout == Pixels::kBgra ? 4 : 3;
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[c]));
        if (!curve) return nullptr;
        float column[3];
        for (int i = 0; i < 3; ++i)
            column[i] = static_cast<float>(back[i][0] * from[0][c] + back[i][1] * from[1][c] + back[i][2] * from[2][c]);
        for (int v = 0; v < 256; ++v) {
            const float lin = cmsEvalToneCurveFloat(curve, v / 255.0f);
            for (int i = 0; i < 3; ++i) f->share[c][v][i] = column[i] * lin;
            f->share[c][v][3] = 0;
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
    // The check: every 15th code of each channel, both ways.
    constexpr int kGrid = 18, kStride = 15;
    std::vector<uint8_t> grid(kGrid * kGrid * kGrid * f->pixel_bytes, 0xff);
    for (int i = 0; i < kGrid * kGrid * kGrid; ++i) {
        uint8_t* p = &grid[i * f->pixel_bytes];
        p[0] = static_cast<uint8_t>(i % kGrid * kStride), p[1] = static_cast<uint8_t>(i / kGrid % kGrid * kStride);
        p[2] = static_cast<uint8_t>(i / kGrid / kGrid * kStride);
    }
    std::vector<uint8_t> ours(grid.size()), theirs(grid.size());
    f->Convert(grid.data(), ours.data(), kGrid * kGrid * kGrid);
    cmsDoTransform(t, grid.data(), theirs.data(), kGrid * kGrid * kGrid);
    for (size_t i = 0; i < grid.size(); ++i) {
        if (f->pixel_bytes == 4 && i % 4 == 3) continue;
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
                                kind != cmsSigNamedColorClass && space == (IsCmyk(in) ? cmsSigCmykData : cmsSigRgbData);
            if (usable) {
                cmsHTRANSFORM t = cmsCreateTransformTHR(ctx, source.h, Format(in), srgb.h, Format(out),
                                                        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
                if (t) {
                    transform = std::make_shared<ColourTransform>();
                    transform->lcms.reset(t, cmsDeleteTransform);
                    if (!IsCmyk(in) && in == out) transform->fast = FastPath(source.h, srgb.h, t, in);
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
    std::lock_guard<std::mutex> hold(shared.lock);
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

ColourConversion ColourConversion::FromChromaticities(const double xy[8], double gamma, Pixels layout) {
    cmsContext ctx = TheShared().context;
    if (!ctx) throw std::bad_alloc();
    ran_out = false;
    const cmsCIExyY white{xy[0], xy[1], 1};
    const cmsCIExyYTRIPLE primaries{{xy[2], xy[3], 1}, {xy[4], xy[5], 1}, {xy[6], xy[7], 1}};
    // sRGB's own curve when the picture names none.
    const cmsFloat64Number srgb_curve[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = gamma > 0 ? cmsBuildGamma(ctx, gamma) : cmsBuildParametricToneCurve(ctx, 4, srgb_curve);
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
    return ToSrgb({bytes.data(), bytes.size()}, layout, layout);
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
