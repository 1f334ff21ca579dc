// Colour profiles made by Little CMS (Display P3, Adobe RGB, any RGB space)
// and put into a JPEG by hand: for the plug-in tests and the decode benchmark.
#pragma once

#include <lcms2.h>

#include <string>

namespace iccfixtures {

inline std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

struct Handle {
    cmsHPROFILE h;
    ~Handle() {
        if (h) cmsCloseProfile(h);
    }
};

inline std::string Save(cmsHPROFILE p) {
    Handle owner{p};
    cmsUInt32Number n = 0;
    if (!p || !cmsSaveProfileToMem(p, nullptr, &n)) return {};
    std::string bytes(n, '\0');
    cmsSaveProfileToMem(p, &bytes[0], &n);
    return bytes;
}

// An RGB profile of the given white and primaries and one curve for the
// three channels (freed here).
inline std::string RgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    std::string bytes = Save(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

// The same with D65 white.
inline std::string RgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    return RgbProfile({0.3127, 0.3290, 1.0}, primaries, curve);
}

// Display P3: DCI-P3's primaries, D65, sRGB's transfer curve.
inline const std::string& DisplayP3() {
    static const std::string p = [] {
        const cmsFloat64Number srgb_curve[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        return RgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                          cmsBuildParametricToneCurve(nullptr, 4, srgb_curve));
    }();
    return p;
}

// Adobe RGB (1998): its primaries, D65, gamma 563/256.
inline const std::string& AdobeRgb() {
    static const std::string p = [] {
        return RgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256));
    }();
    return p;
}

// A JPEG's APP2 ICC_PROFILE segments, the profile in pieces of at most piece
// bytes, right after the start marker.
inline std::string WithIcc(const std::string& jpeg, const std::string& icc, size_t piece) {
    const size_t count = (icc.size() + piece - 1) / piece;
    std::string segments;
    for (size_t i = 0; i < count; ++i) {
        const std::string body =
            std::string("ICC_PROFILE\0", 12) + char(i + 1) + char(count) + icc.substr(i * piece, piece);
        segments += "\xFF\xE2" + Be16(static_cast<unsigned>(body.size() + 2)) + body;
    }
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

}  // namespace iccfixtures
