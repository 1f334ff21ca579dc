// Embedded colour profiles: a picture made for a wide-gamut display (Display
// P3, Adobe RGB) is shown in sRGB, as Little CMS itself converts it; a picture
// without a profile, or with one that cannot be used, is shown as stored.
// The profiles are made here by Little CMS and put into the files by hand.
#include <zlib.h>

#include <lcms2.h>

#include <csetjmp>
#include <cstring>
#include <random>
#include <thread>

#include <jpeglib.h>

#include "Converted.h"
#include "IccFixtures.h"
#include "JpegEncoder.h"
#include "Native.h"
#include "Plugin.h"
#include "PngWriter.h"

namespace {

using iccfixtures::AdobeRgb;
using iccfixtures::DisplayP3;
using iccfixtures::Handle;
using iccfixtures::RgbProfile;
using iccfixtures::Save;
using iccfixtures::WithIcc;

using pngwriter::Chunk;
using pngwriter::Png;

// A WebP in the extended container with an ICCP chunk before the bitstream
// chunks of a simple one.
std::string WithIcc(const std::string& webp, long w, long h, const std::string& icc) {
    auto le24 = [](uint32_t v) { return Le32(v).substr(0, 3); };
    std::string padded = icc;
    if (padded.size() % 2) padded += '\0';
    std::string body = "WEBP";
    body += "VP8X" + Le32(10) + std::string(1, 0x20) + std::string(3, '\0') + le24(w - 1) + le24(h - 1);
    body += "ICCP" + Le32(static_cast<uint32_t>(icc.size())) + padded;
    body += webp.substr(12);
    return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// Patches of colour, 16 pixels square: saturated primaries (beyond sRGB in
// either wide space), muted colours (moved by any conversion), greys.
constexpr long kPatch = 16, kSide = 4 * kPatch;
const uint8_t kPatches[16][3] = {
    {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},  {200, 100, 80}, {90, 160, 70},
    {70, 90, 170},   {180, 60, 150},  {230, 200, 160}, {40, 120, 120}, {150, 40, 40},  {20, 20, 20},
    {128, 128, 128}, {250, 250, 250}, {0, 0, 0},       {255, 140, 0},
};
constexpr int kRedPatch = 0, kOrangePatch = 4;

std::vector<uint8_t> Patches(bool alpha) {
    const int n = alpha ? 4 : 3;
    std::vector<uint8_t> p(static_cast<size_t>(kSide * kSide * n));
    for (long y = 0; y < kSide; ++y)
        for (long x = 0; x < kSide; ++x) {
            const uint8_t* c = kPatches[(y / kPatch) * 4 + x / kPatch];
            uint8_t* d = &p[static_cast<size_t>((y * kSide + x) * n)];
            std::memcpy(d, c, 3);
            if (alpha) d[3] = static_cast<uint8_t>(x * 4);
        }
    return p;
}

// Centre of a patch.
Rgba PatchAt(const Decoded& d, int patch) {
    return d.At((patch % 4) * kPatch + kPatch / 2, (patch / 4) * kPatch + kPatch / 2);
}

// Every pixel of a within tol of b's, channel by channel, alpha exactly.
::testing::AssertionResult Near(const Decoded& a, const Decoded& b, int tol) {
    if (a.width() != b.width() || a.height() != b.height() || a.bits() != b.bits())
        return ::testing::AssertionFailure() << "the pictures differ in size";
    for (long y = 0; y < a.height(); ++y)
        for (long x = 0; x < a.width(); ++x) {
            const Rgba p = a.At(x, y), q = b.At(x, y);
            if (std::abs(p.r - q.r) > tol || std::abs(p.g - q.g) > tol || std::abs(p.b - q.b) > tol || p.a != q.a)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") is " << p << ", expected " << q;
        }
    return ::testing::AssertionSuccess();
}

// The patches in each format, with the profile (or anything in its place)
// put where the format keeps it; empty means none.
struct Format {
    const char* name;
    std::string (*make)(const std::string& icc);
};

std::string PatchesJpeg() {
    static const std::string j = jpegencoder::Encode(Patches(false).data(), kSide, kSide, 3, 95);
    return j;
}

const Format kFormats[] = {
    {"JPEG", [](const std::string& icc) { return icc.empty() ? PatchesJpeg() : WithIcc(PatchesJpeg(), icc, 65519); }},
    // Split over several APP2 segments, as a writer must do past 64 KB.
    {"JPEG in pieces",
     [](const std::string& icc) { return icc.empty() ? PatchesJpeg() : WithIcc(PatchesJpeg(), icc, 97); }},
    // Turned by its EXIF orientation: the rows go through a strip first.
    {"JPEG turned a quarter",
     [](const std::string& icc) {
         const std::string turned = WithOrientation(PatchesJpeg(), 6, false);
         return icc.empty() ? turned : WithIcc(turned, icc, 65519);
     }},
    {"PNG", [](const std::string& icc) { return Png(Patches(false), kSide, kSide, false, icc); }},
    {"PNG with alpha", [](const std::string& icc) { return Png(Patches(true), kSide, kSide, true, icc); }},
};

// A made-up press: Lab of each ink mixture by a plain subtractive model whose
// cyan leans green, so that its colours are not what the plug-in's own ink
// arithmetic gives.
int PressLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    const double r = (1 - c) * (1 - k), g = (1 - 0.3 * c) * (1 - m) * (1 - k), b = (1 - y) * (1 - k);
    const cmsCIEXYZ xyz{0.4361 * r + 0.3851 * g + 0.1431 * b, 0.2225 * r + 0.7169 * g + 0.0606 * b,
                        0.0139 * r + 0.0971 * g + 0.7141 * b};
    cmsCIELab lab;
    cmsXYZ2Lab(nullptr, &lab, &xyz);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

std::string CmykProfile() {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, PressLab, nullptr, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsWriteTag(p, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    return Save(p);
}

struct CmykJpeg {
    std::vector<uint8_t> inks;  // rows packed, 4 bytes a pixel
    long w = 0, h = 0;
    bool adobe = false;  // inverted inks
};

struct Reader {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    jmp_buf jump;
};

[[noreturn]] void ReadError(j_common_ptr c) { longjmp(reinterpret_cast<Reader*>(c)->jump, 1); }

// The inks of a CMYK JPEG as libjpeg gives them. Nothing with a destructor
// lives here between setjmp and a longjmp.
bool ReadInks(const std::string& jpeg, CmykJpeg* out) {
    Reader r;
    r.c.err = jpeg_std_error(&r.err);
    r.err.error_exit = ReadError;
    if (setjmp(r.jump)) {
        jpeg_destroy_decompress(&r.c);
        return false;
    }
    jpeg_create_decompress(&r.c);
    jpeg_mem_src(&r.c, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&r.c, TRUE);
    r.c.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&r.c);
    out->w = r.c.output_width, out->h = r.c.output_height, out->adobe = r.c.saw_Adobe_marker;
    out->inks.resize(static_cast<size_t>(out->w) * out->h * 4);
    while (r.c.output_scanline < r.c.output_height) {
        JSAMPROW row = out->inks.data() + static_cast<size_t>(r.c.output_scanline) * out->w * 4;
        jpeg_read_scanlines(&r.c, &row, 1);
    }
    jpeg_finish_decompress(&r.c);
    jpeg_destroy_decompress(&r.c);
    return true;
}

// The format's picture decoded without a profile and with icc.
struct Both {
    Decoded raw, shown;
};
Both DecodeBoth(const Format& f, const std::string& icc) {
    Both b{DecodeMemory(f.make("")), DecodeMemory(f.make(icc))};
    EXPECT_EQ(b.raw.result, 0);
    EXPECT_EQ(b.shown.result, 0);
    return b;
}

}  // namespace

TEST(ColourTest, AnEmbeddedProfileIsConvertedToSrgbAsLittleCmsConvertsIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    ASSERT_FALSE(DisplayP3().empty());
    ASSERT_FALSE(AdobeRgb().empty());
    for (const auto& profile : {std::make_pair("Display P3", DisplayP3()), std::make_pair("Adobe RGB", AdobeRgb())}) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(profile.first) + " in " + f.name);
            const Both b = DecodeBoth(f, profile.second);
            const Decoded &raw = b.raw, &shown = b.shown;
            EXPECT_TRUE(Near(shown, Converted(raw, profile.second), 2));
            // The muted colours move by more than coding noise.
            EXPECT_FALSE(Near(shown, raw, 8)) << "the picture was shown unconverted";
        }
    }
}

TEST(ColourTest, ASaturatedDisplayP3RedIsClippedToSrgbRed) {
    ASSERT_TRUE(Plugin::Get().dll);
    const Decoded shown = DecodeMemory(Png(Patches(false), kSide, kSide, false, DisplayP3()));
    ASSERT_EQ(shown.result, 0);
    const Rgba red = PatchAt(shown, kRedPatch);
    EXPECT_GE(red.r, 250) << red;
    EXPECT_LE(red.g, 5) << red;
    EXPECT_LE(red.b, 5) << red;
    // Beside it, the orange that P3 holds inside sRGB's gamut comes out redder
    // and stronger than its stored numbers.
    const Rgba orange = PatchAt(shown, kOrangePatch);
    EXPECT_GT(orange.r, 200) << orange;
    EXPECT_LT(orange.g, 100) << orange;
}

TEST(ColourTest, AWebpProfileIsConvertedToo) {
    ASSERT_TRUE(Plugin::Get().dll);
    const std::string webp = Data("quad-lossy.webp");
    const Decoded raw = DecodeMemory(webp);
    ASSERT_EQ(raw.result, 0);
    const Decoded shown = DecodeMemory(WithIcc(webp, raw.width(), raw.height(), AdobeRgb()));
    ASSERT_EQ(shown.result, 0);
    const Decoded expected = Converted(raw, AdobeRgb());
    EXPECT_TRUE(Near(shown, expected, 2));
    EXPECT_FALSE(Near(shown, raw, 0)) << "the picture was shown unconverted";
}

TEST(ColourTest, AProfileThatCannotBeUsedLeavesThePictureAsStored) {
    ASSERT_TRUE(Plugin::Get().dll);
    std::mt19937 random(7);
    std::string noise(600, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // Every tag of the table (after the 128-byte header and the count)
    // claims nearly 2 GB from its offset.
    std::string huge_tags = DisplayP3();
    const uint32_t tags = uint32_t(uint8_t(huge_tags[128])) << 24 | uint32_t(uint8_t(huge_tags[129])) << 16 |
                          uint32_t(uint8_t(huge_tags[130])) << 8 | uint8_t(huge_tags[131]);
    ASSERT_GT(tags, 0u);
    for (uint32_t i = 0; i < tags; ++i) huge_tags.replace(128 + 4 + i * 12 + 8, 4, Be32(0x7ffffff0));
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    const std::string grey = Save(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"random bytes", noise},
        {"a profile cut in half", DisplayP3().substr(0, DisplayP3().size() / 2)},
        {"tags claiming 2 GB each", huge_tags},
        {"a grey profile for colour pixels", grey},
        {"a signature and nothing else", std::string(36, '\0') + "acsp"},
    };
    for (const auto& c : cases) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(c.what) + " in " + f.name);
            const Both b = DecodeBoth(f, c.bytes);
            EXPECT_TRUE(Near(b.shown, b.raw, 0));
        }
    }
}

TEST(ColourTest, ACmykJpegWithoutACmykProfileKeepsItsOwnConversion) {
    ASSERT_TRUE(Plugin::Get().dll);
    const std::string cmyk = Data("cmyk.jpg");
    const Decoded plain = DecodeMemory(cmyk);
    ASSERT_EQ(plain.result, 0);
    const Decoded quad_rgb = DecodeMemory(WithIcc(cmyk, DisplayP3(), 65519));
    ASSERT_EQ(quad_rgb.result, 0);
    EXPECT_TRUE(Near(quad_rgb, plain, 0)) << "an RGB profile does not describe CMYK inks";
}

TEST(ColourTest, ACmykJpegWithACmykProfileIsConvertedThroughIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    const std::string cmyk = Data("cmyk.jpg");
    const std::string press = CmykProfile();
    ASSERT_FALSE(press.empty());
    CmykJpeg inks;
    ASSERT_TRUE(ReadInks(cmyk, &inks));
    const Decoded plain = DecodeMemory(cmyk);
    ASSERT_EQ(plain.result, 0);
    const Decoded shown = DecodeMemory(WithIcc(cmyk, press, 65519));
    ASSERT_EQ(shown.result, 0);
    ASSERT_EQ(shown.width(), inks.w);
    ASSERT_EQ(shown.height(), inks.h);
    // What Little CMS makes of the inks, row by row into a picture like the
    // plug-in's.
    Decoded expected = shown;
    Handle in{cmsOpenProfileFromMem(press.data(), static_cast<cmsUInt32Number>(press.size()))};
    Handle srgb{cmsCreate_sRGBProfile()};
    cmsHTRANSFORM t = cmsCreateTransform(in.h, inks.adobe ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.h, TYPE_BGR_8,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    ASSERT_TRUE(t);
    for (long y = 0; y < inks.h; ++y)
        cmsDoTransform(t, inks.inks.data() + static_cast<size_t>(y) * inks.w * 4,
                       expected.pixels.data() + (expected.height() - 1 - y) * expected.stride(),
                       static_cast<cmsUInt32Number>(inks.w));
    cmsDeleteTransform(t);
    EXPECT_TRUE(Near(shown, expected, 2));
    EXPECT_FALSE(Near(shown, plain, 8)) << "the press's colours are not the plain ink arithmetic's";
}

TEST(ColourTest, APngWithoutAProfileIsConvertedByItsChromaticitiesAndGamma) {
    ASSERT_TRUE(Plugin::Get().dll);
    auto chrm = [](std::initializer_list<double> xy) {
        std::string c;
        for (double v : xy) c += Be32(static_cast<uint32_t>(v * 100000 + 0.5));
        return Chunk("cHRM", c);
    };
    auto gama = [](double file_gamma) { return Chunk("gAMA", Be32(static_cast<uint32_t>(file_gamma * 100000 + 0.5))); };
    const std::string adobe = chrm({0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06});
    const std::string srgb = chrm({0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
    const cmsCIExyYTRIPLE adobe_primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    const cmsCIExyYTRIPLE srgb_primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    const std::string plain = Png(Patches(false), kSide, kSide, false, "");
    const Decoded raw = DecodeMemory(plain);
    ASSERT_EQ(raw.result, 0);
    const struct {
        const char* what;
        std::string chunks;
        std::string profile;  // the one the chunks describe; empty: shown as stored
    } cases[] = {
        {"Adobe RGB's primaries, gamma 2.2", adobe + gama(0.45455),
         RgbProfile(adobe_primaries, cmsBuildGamma(nullptr, 1 / 0.45455))},
        {"linear light, sRGB's primaries", gama(1.0), RgbProfile(srgb_primaries, cmsBuildGamma(nullptr, 1.0))},
        {"sRGB's primaries and gamma", srgb + gama(0.45455), ""},
        {"gamma 2.2 alone", gama(0.45455), ""},
        {"an sRGB chunk beside other primaries", adobe + gama(0.45455) + Chunk("sRGB", std::string(1, '\0')), ""},
        {"a gamma no photo has", gama(0.01), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded shown = DecodeMemory(Png(Patches(false), kSide, kSide, false, "", c.chunks));
        ASSERT_EQ(shown.result, 0);
        EXPECT_TRUE(Near(shown, c.profile.empty() ? raw : Converted(raw, c.profile), 2));
        if (!c.profile.empty()) {
            EXPECT_FALSE(Near(shown, raw, 8));
        }
    }
}

TEST(ColourTest, PicturesOfManyProfilesDecodedAtOnceEachGetTheirOwn) {
    ASSERT_TRUE(Plugin::Get().dll);
    // More profiles than the plug-in remembers, each picture on its own thread
    // twice over, as a host with a pool of decoders does.
    std::vector<std::string> profiles = {DisplayP3(), AdobeRgb()};
    for (double gamma : {1.8, 2.0, 2.4, 2.6})
        profiles.push_back(
            RgbProfile({{0.66, 0.33, 1}, {0.25, 0.68, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, gamma)));
    const std::string plain = Png(Patches(false), kSide, kSide, false, "");
    const Decoded raw = DecodeMemory(plain);
    ASSERT_EQ(raw.result, 0);
    std::vector<std::string> files;
    std::vector<Decoded> expected;
    for (const std::string& p : profiles) {
        files.push_back(Png(Patches(false), kSide, kSide, false, p));
        expected.push_back(Converted(raw, p));
    }
    const size_t n = files.size() * 2;
    std::vector<Decoded> shown(n);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) threads.emplace_back([&, i] { shown[i] = DecodeMemory(files[i % files.size()]); });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        ASSERT_EQ(shown[i].result, 0);
        EXPECT_TRUE(Near(shown[i], expected[i % files.size()], 2));
    }
}

TEST(ColourTest, AGreyJpegWithAGreyProfileIsConvertedThroughIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    // A ramp of every grey, a little noise on it.
    std::vector<uint8_t> ramp(static_cast<size_t>(kSide * kSide));
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i / 16 + (i * 7) % 3);
    const std::string jpeg = jpegencoder::Encode(ramp.data(), kSide, kSide, 1, 95);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    const std::string grey = Save(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    ASSERT_FALSE(grey.empty());
    const Decoded raw = DecodeMemory(jpeg);
    ASSERT_EQ(raw.result, 0);
    // What Little CMS makes of the grey samples.
    Decoded expected = raw;
    Handle in{cmsOpenProfileFromMem(grey.data(), static_cast<cmsUInt32Number>(grey.size()))};
    Handle srgb{cmsCreate_sRGBProfile()};
    cmsHTRANSFORM t = cmsCreateTransform(in.h, TYPE_GRAY_8, srgb.h, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
    ASSERT_TRUE(t);
    std::vector<uint8_t> samples(static_cast<size_t>(raw.width()));
    for (long y = 0; y < raw.height(); ++y) {
        uint8_t* row = expected.pixels.data() + y * expected.stride();
        for (long x = 0; x < raw.width(); ++x) samples[x] = row[x * 3 + 1];
        cmsDoTransform(t, samples.data(), row, static_cast<cmsUInt32Number>(raw.width()));
    }
    cmsDeleteTransform(t);
    const struct {
        const char* what;
        std::string profile;
        size_t piece;
        const Decoded& shown_as;
    } cases[] = {
        {"a grey profile", grey, 65519, expected},
        {"in pieces", grey, 97, expected},
        {"a grey profile cut in half", grey.substr(0, grey.size() / 2), 65519, raw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded shown = DecodeMemory(WithIcc(jpeg, c.profile, c.piece));
        ASSERT_EQ(shown.result, 0);
        EXPECT_TRUE(Near(shown, c.shown_as, 1));
    }
    EXPECT_FALSE(Near(expected, raw, 8)) << "gamma 1.8 shows other greys than sRGB";
}

TEST(ColourTest, WideGamutJpegsComeOutAsLittleCmsOwnToolConvertsThem) {
    ASSERT_TRUE(Plugin::Get().dll);
    for (const char* name : {"p3", "adobe"}) {
        SCOPED_TRACE(name);
        const std::string at = FromUnixPath(COLOUR_TEST_DATA) + "\\" + name;
        const Native native = ReadNativeFile(at + ".rgba");
        const Decoded shown = DecodeFile(at + ".jpg");
        ASSERT_EQ(shown.result, 0);
        ASSERT_EQ(shown.width(), native.width);
        ASSERT_EQ(shown.height(), native.height);
        ASSERT_EQ(native.rgba.size(), static_cast<size_t>(native.width * native.height * 4));
        int worst = 0;
        for (long y = 0; y < native.height; ++y)
            for (long x = 0; x < native.width; ++x) {
                const Rgba p = shown.At(x, y), q = native.At(x, y);
                worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            }
        EXPECT_LE(worst, 2);
    }
}

TEST(ColourTest, APhotoConvertedOnOtherThreadsIsConvertedToItsLastRow) {
    ASSERT_TRUE(Plugin::Get().dll);
    // Over a megapixel, so that its rows are converted beside the decode, of
    // a height no multiple of what a thread takes at a time; oranges that
    // Display P3 holds inside sRGB in every row, the last ones too.
    const long w = 1031, h = 1029;
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            uint8_t* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
            p[0] = static_cast<uint8_t>(180 + (x * 60) / w), p[1] = static_cast<uint8_t>(60 + (y * 60) / h);
            p[2] = static_cast<uint8_t>(40 + ((x + y) % 50));
        }
    const std::string plain = jpegencoder::Encode(rgb.data(), w, h, 3, 90);
    const std::string p3 = WithIcc(plain, DisplayP3(), 65519);
    const Decoded raw = DecodeMemory(plain);
    ASSERT_EQ(raw.result, 0);
    const Decoded shown = DecodeMemory(p3);
    ASSERT_EQ(shown.result, 0);
    EXPECT_TRUE(Near(shown, Converted(raw, DisplayP3()), 2));
    for (long y : {0L, h / 2, h - 1}) {
        SCOPED_TRACE("row " + std::to_string(y));
        const Rgba a = shown.At(w / 2, y), b = raw.At(w / 2, y);
        EXPECT_GT(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 16) << a << " unconverted";
    }
    // Stopped halfway, the threads are stopped with it.
    Calls some;
    some.abort_at = 50;
    EXPECT_EQ(DecodeMemory(p3, Record, reinterpret_cast<long>(&some)).result, 1);
}
