// A decoded picture as Little CMS converts it to sRGB under a profile: what
// the plug-in's colour conversion is expected to give.
#pragma once

#include <lcms2.h>

#include <string>

#include "IccFixtures.h"
#include "Plugin.h"

// What Little CMS makes of the decoded pixels under the profile: relative
// colorimetric with black-point compensation, into its own sRGB.
inline Decoded Converted(const Decoded& raw, const std::string& icc) {
    Decoded d = raw;
    iccfixtures::Handle in{cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))};
    iccfixtures::Handle srgb{cmsCreate_sRGBProfile()};
    const cmsUInt32Number format = raw.bits() == 32 ? TYPE_BGRA_8 : TYPE_BGR_8;
    cmsHTRANSFORM t =
        cmsCreateTransform(in.h, format, srgb.h, format, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    EXPECT_TRUE(t);
    if (!t) return d;
    for (long y = 0; y < d.height(); ++y) {
        uint8_t* row = d.pixels.data() + y * d.stride();
        cmsDoTransform(t, row, row, static_cast<cmsUInt32Number>(d.width()));
    }
    cmsDeleteTransform(t);
    return d;
}
