// Embedded colour profiles through Little CMS: the picture's colours turned
// into sRGB, relative colorimetric with black-point compensation. Transforms
// are kept for the last few profiles seen (a folder of photos from one camera
// shares one), behind a lock: the host may decode on several threads at once.
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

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
    std::shared_ptr<void> transform;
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

// The transform from the profile's colours to sRGB, or none when the profile
// cannot be read or describes colours of another kind than the pixels'.
// Throws std::bad_alloc when memory ran out on the way.
std::shared_ptr<void> MakeTransform(cmsContext ctx, Bytes icc, Pixels in, Pixels out) {
    if (!ctx) throw std::bad_alloc();
    ran_out = false;
    std::shared_ptr<void> transform;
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
                if (t) transform.reset(t, cmsDeleteTransform);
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

void ColourConversion::Convert(const uint8_t* in, uint8_t* out, long pixels) const {
    if (transform_ && pixels > 0) cmsDoTransform(transform_.get(), in, out, static_cast<cmsUInt32Number>(pixels));
}

void ColourConversion::ConvertCanvas(Canvas& canvas) const {
    if (!transform_) return;
    for (long y = 0; y < canvas.height(); ++y) Convert(canvas.Row(y), canvas.Row(y), canvas.width());
}

}  // namespace ifnorva
