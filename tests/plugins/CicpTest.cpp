// Colour described by the code points of ITU-T H.273, as AVIF and HEIF files
// carry it: a picture that is sRGB in effect is left as it is, other spaces
// come out in sRGB as Little CMS converts a profile of theirs made here, and
// PQ and HLG pictures are brought into sRGB's range with their diffuse white
// shown white.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Codec.h"
#include "IccFixtures.h"

namespace {

using iccfixtures::Handle;
using iccfixtures::RgbProfile;
using ifnorva::ColourConversion;
using ifnorva::Pixels;

constexpr int kSrgbCurve = 13, kPq = 16, kHlg = 18;

// The BGR (BGRA) bytes of packed samples through the conversion.
template <typename Sample>
std::vector<uint8_t> Shown(const ColourConversion& c, const std::vector<Sample>& in, int channels) {
    const long pixels = static_cast<long>(in.size() / channels);
    std::vector<uint8_t> out(static_cast<size_t>(pixels) * channels, 0xAA);
    c.Convert(reinterpret_cast<const uint8_t*>(in.data()), out.data(), pixels);
    return out;
}

// 16-bit RGB samples: a grid of eight levels a channel and some odd values.
std::vector<uint16_t> Samples() {
    std::vector<uint16_t> s;
    const uint16_t levels[] = {0, 300, 4000, 13107, 26214, 39321, 52428, 65535};
    for (uint16_t r : levels)
        for (uint16_t g : levels)
            for (uint16_t b : levels) s.insert(s.end(), {r, g, b});
    s.insert(s.end(), {1, 2, 3, 65534, 65533, 65532, 12345, 54321, 33333, 40000, 40000, 40000});
    return s;
}

cmsToneCurve* SrgbCurve() {
    const cmsFloat64Number p[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

struct Described {
    const char* what;
    int primaries, transfer;
    cmsCIExyY white;
    cmsCIExyYTRIPLE rgb;
    double gamma;  // 0: sRGB's curve
};

// H.273's primaries and the curves its transfer codes stand for, written out
// here on their own.
constexpr cmsCIExyY kD65{0.3127, 0.3290, 1}, kC{0.310, 0.316, 1}, kDci{0.314, 0.351, 1};
const Described kSpaces[] = {
    {"Display P3", 12, kSrgbCurve, kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, 0},
    {"DCI-P3, its own white", 11, kSrgbCurve, kDci, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, 0},
    {"BT.2020, 10-bit BT.709 curve", 9, 14, kD65, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, 0},
    {"BT.470 M, gamma 2.2", 4, 4, kC, {{0.67, 0.33, 1}, {0.21, 0.71, 1}, {0.14, 0.08, 1}}, 2.2},
    {"BT.601 625, gamma 2.8", 5, 5, kD65, {{0.64, 0.33, 1}, {0.29, 0.60, 1}, {0.15, 0.06, 1}}, 2.8},
    {"BT.601 525, linear", 6, 8, kD65, {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}, 1.0},
    {"SMPTE 240M, BT.601 curve", 7, 6, kD65, {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}, 0},
    {"generic film", 8, kSrgbCurve, kC, {{0.681, 0.319, 1}, {0.243, 0.692, 1}, {0.145, 0.049, 1}}, 0},
    {"EBU 3213, BT.709 curve", 22, 1, kD65, {{0.630, 0.340, 1}, {0.295, 0.605, 1}, {0.155, 0.077, 1}}, 0},
    {"sRGB's primaries, linear", 1, 8, kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 1.0},
    {"no primaries named, gamma 2.2", 2, 4, kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 2.2},
};

// What Little CMS makes of in (of format in_format) under the profile,
// relative colorimetric with black-point compensation, into its sRGB's BGR.
std::vector<uint8_t> Expected(const std::string& profile, cmsUInt32Number in_format, const void* in, long pixels) {
    Handle source{cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()))};
    Handle srgb{cmsCreate_sRGBProfile()};
    // Unoptimised: Little CMS's grid for 16-bit input is coarser than we check.
    cmsHTRANSFORM t = cmsCreateTransform(source.h, in_format, srgb.h, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
    std::vector<uint8_t> out(static_cast<size_t>(pixels) * 3);
    EXPECT_TRUE(t);
    if (!t) return out;
    cmsDoTransform(t, in, out.data(), static_cast<cmsUInt32Number>(pixels));
    cmsDeleteTransform(t);
    return out;
}

::testing::AssertionResult Near(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tol) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tol)
            return ::testing::AssertionFailure()
                   << "byte " << i << " (pixel " << i / 3 << ") is " << int(a[i]) << ", expected " << int(b[i]);
    return ::testing::AssertionSuccess();
}

// The PQ signal of a display light (SMPTE ST 2084's inverse EOTF), 16 bits.
uint16_t PqSignal(double nits) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double y = std::pow(nits / 10000, m1);
    return static_cast<uint16_t>(std::lround(std::pow((c1 + c2 * y) / (1 + c3 * y), m2) * 65535));
}

}  // namespace

TEST(CicpTest, PicturesThatAreSrgbInEffectOrOfCodesNotKnownAreLeftAsStored) {
    const struct {
        int primaries, transfer;
    } cases[] = {
        {1, 13},
        {1, 1},
        {1, 6},
        {1, 14},
        {1, 15},
        {1, 2},
        {2, 13},
        {2, 2},
        {2, 1},
        // XYZ, reserved and unknown primaries; transfers not supported.
        {10, 13},
        {0, 13},
        {3, 13},
        {23, 13},
        {255, 13},
        {12, 0},
        {12, 7},
        {9, 17},
        {12, 255},
        {-1, -1},
    };
    for (const auto& c : cases)
        for (Pixels layout : {Pixels::kBgr, Pixels::kBgra, Pixels::kRgb16, Pixels::kRgba16}) {
            SCOPED_TRACE(std::to_string(c.primaries) + "/" + std::to_string(c.transfer) + " layout " +
                         std::to_string(static_cast<int>(layout)));
            EXPECT_FALSE(ColourConversion::FromCicp(c.primaries, c.transfer, layout));
        }
}

TEST(CicpTest, OtherSpacesAreConvertedAsLittleCmsConvertsTheirProfile) {
    const std::vector<uint16_t> wide = Samples();
    const long pixels = static_cast<long>(wide.size() / 3);
    // The same colours in 8 bits, BGR.
    std::vector<uint8_t> narrow(wide.size());
    for (long i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) narrow[i * 3 + 2 - c] = static_cast<uint8_t>((wide[i * 3 + c] + 128) / 257);
    for (const Described& s : kSpaces) {
        SCOPED_TRACE(s.what);
        const std::string profile =
            RgbProfile(s.white, s.rgb, s.gamma > 0 ? cmsBuildGamma(nullptr, s.gamma) : SrgbCurve());
        ASSERT_FALSE(profile.empty());
        const ColourConversion deep = ColourConversion::FromCicp(s.primaries, s.transfer, Pixels::kRgb16);
        ASSERT_TRUE(deep);
        EXPECT_TRUE(Near(Shown(deep, wide, 3), Expected(profile, TYPE_RGB_16, wide.data(), pixels), 2));
        const ColourConversion plain = ColourConversion::FromCicp(s.primaries, s.transfer, Pixels::kBgr);
        ASSERT_TRUE(plain);
        const std::vector<uint8_t> expected = Expected(profile, TYPE_BGR_8, narrow.data(), pixels);
        EXPECT_TRUE(Near(Shown(plain, narrow, 3), expected, 2));
        // Converted where they are, as a decoder converts its rows.
        std::vector<uint8_t> in_place = narrow;
        plain.Convert(in_place.data(), in_place.data(), pixels);
        EXPECT_TRUE(Near(in_place, expected, 2));
    }
}

TEST(CicpTest, KnownColoursComeOutAsAViewerShowsThem) {
    const uint16_t pq203 = PqSignal(203), pq1000 = PqSignal(1000), hlg75 = 49151;
    // 18% of diffuse white: sRGB's 0.18 of linear light.
    const uint16_t pq_grey = PqSignal(0.18 * 203);
    const struct {
        const char* what;
        int primaries, transfer;
        uint16_t r, g, b;
        int blue, green, red;  // what is shown
        int tol;
    } cases[] = {
        {"Display P3 white", 12, kSrgbCurve, 65535, 65535, 65535, 255, 255, 255, 0},
        {"Display P3 black", 12, kSrgbCurve, 0, 0, 0, 0, 0, 0, 0},
        {"Display P3 red, clipped to sRGB's", 12, kSrgbCurve, 65535, 0, 0, 0, 0, 255, 1},
        {"BT.2020 red, clipped to sRGB's", 9, 1, 65535, 0, 0, 0, 0, 255, 1},
        {"BT.2020 green, clipped to sRGB's", 9, 1, 0, 65535, 0, 0, 255, 0, 1},
        {"PQ black", 9, kPq, 0, 0, 0, 0, 0, 0, 0},
        {"PQ diffuse white, 203 cd/m2", 9, kPq, pq203, pq203, pq203, 255, 255, 255, 2},
        {"PQ highlight, 1000 cd/m2", 9, kPq, pq1000, pq1000, pq1000, 255, 255, 255, 0},
        {"PQ at its peak", 9, kPq, 65535, 65535, 65535, 255, 255, 255, 0},
        {"PQ mid grey", 9, kPq, pq_grey, pq_grey, pq_grey, 118, 118, 118, 2},
        {"PQ red of sRGB's primaries at diffuse white", 1, kPq, pq203, 0, 0, 0, 0, 255, 2},
        {"HLG black", 9, kHlg, 0, 0, 0, 0, 0, 0, 0},
        {"HLG 75%, diffuse white", 9, kHlg, hlg75, hlg75, hlg75, 255, 255, 255, 2},
        {"HLG at its peak", 9, kHlg, 65535, 65535, 65535, 255, 255, 255, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ColourConversion conversion = ColourConversion::FromCicp(c.primaries, c.transfer, Pixels::kRgb16);
        ASSERT_TRUE(conversion);
        const std::vector<uint8_t> shown = Shown(conversion, std::vector<uint16_t>{c.r, c.g, c.b}, 3);
        EXPECT_NEAR(shown[0], c.blue, c.tol);
        EXPECT_NEAR(shown[1], c.green, c.tol);
        EXPECT_NEAR(shown[2], c.red, c.tol);
    }
}

TEST(CicpTest, HdrGreyRampsRiseSteadilyThroughEveryStepToWhite) {
    for (int transfer : {kPq, kHlg}) {
        SCOPED_TRACE(transfer == kPq ? "PQ" : "HLG");
        std::vector<uint16_t> ramp;
        for (unsigned v = 0; v <= 65535; v += 8) ramp.insert(ramp.end(), 3, static_cast<uint16_t>(v));
        const ColourConversion conversion = ColourConversion::FromCicp(9, transfer, Pixels::kRgb16);
        ASSERT_TRUE(conversion);
        const std::vector<uint8_t> shown = Shown(conversion, ramp, 3);
        std::set<int> levels;
        for (size_t i = 0; i < shown.size(); i += 3) {
            ASSERT_TRUE(std::abs(shown[i] - shown[i + 1]) <= 1 && std::abs(shown[i] - shown[i + 2]) <= 1)
                << "grey " << ramp[i] << " is tinted";
            if (i) {
                ASSERT_GE(shown[i], shown[i - 3]) << "at " << ramp[i];
            }
            levels.insert(shown[i]);
        }
        EXPECT_EQ(shown.front(), 0);
        EXPECT_EQ(shown.back(), 255);
        // 16-bit samples are not brought down to 8 bits before the curve:
        // nearly every step of the output is reached.
        EXPECT_GE(levels.size(), 240u);
    }
}

TEST(CicpTest, AlphaIsKeptBesideTheConvertedColours) {
    // Display P3 red at four levels of transparency.
    const std::vector<uint16_t> in = {65535, 0, 0, 0, 65535, 0, 0, 257 * 77, 65535, 0, 0, 0x8080, 65535, 0, 0, 65535};
    const ColourConversion deep = ColourConversion::FromCicp(12, kSrgbCurve, Pixels::kRgba16);
    ASSERT_TRUE(deep);
    const std::vector<uint8_t> shown = Shown(deep, in, 4);
    const int alpha[] = {0, 77, 128, 255};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(shown[i * 4], 1);
        EXPECT_LE(shown[i * 4 + 1], 1);
        EXPECT_GE(shown[i * 4 + 2], 254);
        EXPECT_EQ(shown[i * 4 + 3], alpha[i]);
    }
    // In 8 bits the alpha bytes stay as they were.
    std::vector<uint8_t> narrow = {0, 0, 255, 0, 0, 0, 255, 77, 0, 0, 255, 128, 0, 0, 255, 255};
    const ColourConversion plain = ColourConversion::FromCicp(12, kSrgbCurve, Pixels::kBgra);
    ASSERT_TRUE(plain);
    plain.Convert(narrow.data(), narrow.data(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(narrow[i * 4 + 3], alpha[i]);
}
