// HEIF through the plug-in: every kind of picture that libheif's own encoder
// makes (heif/make.sh, run by ctest before these tests) comes out as
// heif-convert shows it, turned and mirrored, grids put together; the size is
// known from the header alone; damaged and hostile files end in an error code;
// without libheif.dll beside it the plug-in leaves HEIF to the host's others.
#include <algorithm>
#include <cstring>

#include "Converted.h"
#include "IccFixtures.h"
#include "Native.h"
#include "Plugin.h"

namespace {

std::string HeifPath(const std::string& name) { return FromUnixPath(HEIF_TEST_DATA) + "\\" + name; }
std::string Heif(const std::string& name) { return ReadFile(HeifPath(name + ".heic")); }

Native ReadNative(const std::string& name) { return ReadNativeFile(HeifPath(name + ".rgba")); }

int IsSupportedHead(const Plugin& spi, std::string bytes) {
    bytes.resize(2048, '\0');
    return spi.IsSupported(const_cast<char*>("picture"), static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(bytes.data())));
}

// The offset of each box of the given kind (its size field), anywhere in the file.
std::vector<size_t> Boxes(const std::string& bytes, const char* kind) {
    std::vector<size_t> at;
    for (size_t i = bytes.find(kind, 4); i != std::string::npos; i = bytes.find(kind, i + 1)) at.push_back(i - 4);
    return at;
}

// An ftyp box of the given brands, the first the major one, before rest.
std::string Ftyp(const std::vector<std::string>& brands, const std::string& rest = {}) {
    std::string s = "ftyp" + brands[0] + std::string(4, '\0');
    for (size_t i = 1; i < brands.size(); ++i) s += brands[i];
    return Be32(static_cast<uint32_t>(s.size() + 4)) + s + rest;
}

}  // namespace

TEST(HeifTest, EachKindOfPictureComesOutAsHeifConvertShowsIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    // heif-convert is Debian 12's libheif, the plug-in's a newer one, whose
    // conversion of 8-bit YCbCr to RGB rounds a few pixels of each picture
    // the other way: 1 apart at most. heif-convert writes 10-bit pictures as
    // 16-bit PNG that ImageMagick rounds to 8 bits, where the newer libheif's
    // own reduction comes 2 apart at most.
    struct Case {
        const char* name;
        int bits;
        int tol;
    } cases[] = {
        {"odd", 24, 1},     {"tiny", 24, 1},  {"even", 24, 1},  {"chroma444", 24, 0},   {"lossless", 24, 0},
        {"ten-bit", 24, 2}, {"alpha", 32, 1}, {"irot1", 24, 1}, {"irot2", 24, 1},       {"irot3", 24, 1},
        {"imir0", 24, 1},   {"imir1", 24, 1}, {"grid", 24, 1},  {"irot1-imir0", 24, 1}, {"padded", 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAsNative(HeifPath(std::string(c.name) + ".heic"), ReadNative(c.name), c.bits, c.tol, 0);
    }
}

// What Little CMS makes of the 16-bit samples heif-convert wrote of a
// picture (NAME.rgba16) under the profile, as the BGR rows of like.
Decoded ConvertedDeep(const Decoded& like, const std::string& name, const std::string& icc) {
    Decoded d = like;
    const std::string s = ReadFile(HeifPath(name + ".rgba16"));
    const std::string samples = s.substr(s.find('\n') + 1);
    EXPECT_EQ(samples.size(), size_t(d.width() * d.height() * 8));
    if (samples.size() != size_t(d.width() * d.height() * 8)) return d;
    iccfixtures::Handle in{cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))};
    iccfixtures::Handle srgb{cmsCreate_sRGBProfile()};
    cmsHTRANSFORM t = cmsCreateTransform(in.h, TYPE_RGBA_16, srgb.h, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
    EXPECT_TRUE(t);
    if (!t) return d;
    for (long y = 0; y < d.height(); ++y)
        cmsDoTransform(t, samples.data() + y * d.width() * 8, d.pixels.data() + (d.height() - 1 - y) * d.stride(),
                       static_cast<cmsUInt32Number>(d.width()));
    cmsDeleteTransform(t);
    return d;
}

TEST(HeifTest, ColourIsConvertedToSrgbAsLittleCmsConvertsItsProfile) {
    ASSERT_TRUE(Plugin::Get().dll);
    // Each picture holds the pixels of another that has no colour box, and
    // the colour box's profile (for code points, one made here of the same
    // colours). The plug-in's own loop is within a step of Little CMS's. A
    // 10-bit picture is converted from its 10 bits: the expected colours come
    // from heif-convert's 16-bit samples, which libheif rounds from YCbCr
    // apart from its 8-bit output, a step more.
    struct Case {
        const char* name;
        const char* stored;
        std::string profile;
        bool deep;
        int tol;
    } cases[] = {
        {"icc", "odd", ReadFile(HeifPath("adobe.icc")), false, 1},
        {"p3", "odd", iccfixtures::DisplayP3(), false, 1},
        {"p3-ten-bit", "ten-bit", iccfixtures::DisplayP3(), true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded raw = DecodeFile(HeifPath(std::string(c.stored) + ".heic"));
        const Decoded shown = DecodeFile(HeifPath(std::string(c.name) + ".heic"));
        ASSERT_EQ(raw.result, 0);
        ASSERT_EQ(shown.result, 0);
        ASSERT_FALSE(c.profile.empty());
        const Decoded want = c.deep ? ConvertedDeep(shown, c.stored, c.profile) : Converted(raw, c.profile);
        ASSERT_EQ(shown.pixels.size(), want.pixels.size());
        ASSERT_EQ(shown.pixels.size(), raw.pixels.size());
        int moved = 0;
        for (size_t i = 0; i < shown.pixels.size(); ++i) {
            ASSERT_LE(std::abs(shown.pixels[i] - want.pixels[i]), c.tol) << "byte " << i;
            moved = std::max(moved, std::abs(shown.pixels[i] - raw.pixels[i]));
        }
        EXPECT_GT(moved, 8) << "the picture was shown unconverted";
    }
    // Code points that say sRGB leave the picture as stored.
    const Decoded srgb = DecodeFile(HeifPath("srgb-nclx.heic")), stored = DecodeFile(HeifPath("odd.heic"));
    ASSERT_EQ(srgb.result, 0);
    EXPECT_EQ(srgb.pixels, stored.pixels);
}

TEST(HeifTest, IsSupportedGoesByTheBrands) {
    ASSERT_TRUE(Plugin::Get().dll);
    struct Case {
        const char* what;
        std::string bytes;
        int supported;
    } cases[] = {
        {"heic", Ftyp({"heic", "mif1", "heic"}), 1},
        {"heix", Ftyp({"heix", "mif1"}), 1},
        {"heim", Ftyp({"heim"}), 1},
        {"heis", Ftyp({"heis"}), 1},
        {"hevc sequence", Ftyp({"hevc", "msf1"}), 1},
        {"hevx", Ftyp({"hevx"}), 1},
        {"mif1 among others", Ftyp({"isom", "mp41", "mif1"}), 1},
        {"msf1 among others", Ftyp({"mp42", "msf1"}), 1},
        // AV1 pictures in the same container are AVIF's, also taken.
        {"AVIF", Ftyp({"avif", "mif1", "miaf"}), 1},
        {"AVIF's sequence", Ftyp({"avis", "msf1"}), 1},
        {"mif1 with avif among the compatible", Ftyp({"mif1", "miaf", "avif"}), 1},
        {"an MP4 video", Ftyp({"isom", "iso2", "mp41"}), 0},
        {"a brand past the box's end", Ftyp({"isom"}, "heic"), 0},
        {"a box too short for brands", Be32(12) + "ftypheic", 0},
        {"no ftyp first", Be32(8) + "free" + Ftyp({"heic"}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsSupportedHead(Plugin::Get(), c.bytes), c.supported);
    }
}

TEST(HeifTest, InfoOfACutFileIsTheAnswerOfTheSameBytesInMemory) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    const std::string full = Heif("alpha");
    for (size_t cut = 0; cut <= full.size(); cut += cut < 700 ? 7 : 211) {
        SCOPED_TRACE(cut);
        const std::string bytes = full.substr(0, cut);
        WriteFile(dir / "cut.heic", bytes);
        PictureInfo a{}, b{};
        const int rf = InfoOfFile(dir / "cut.heic", 0, &a), rm = InfoOfMemory(bytes, &b);
        ASSERT_EQ(rf, rm);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
}

TEST(HeifTest, ATruncatedFileEndsInAnErrorCode) {
    ASSERT_TRUE(Plugin::Get().dll);
    for (const char* name : {"odd", "alpha", "grid", "ten-bit"}) {
        const std::string full = Heif(name);
        const size_t n = full.size();
        std::vector<size_t> cuts = {0, 1, 4, 8, 11, 12, 16, 20, 24, 30, 40, 100, 200};
        for (size_t k = 1; k < 8; ++k) cuts.push_back(n * k / 8);
        cuts.insert(cuts.end(), {n - 100, n - 9, n - 8, n - 1});
        for (size_t cut : cuts) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            EXPECT_NE(Try(full.substr(0, cut)), 0);
        }
    }
}

TEST(HeifTest, CorruptedBytesEndInAnErrorCodeOrAPicture) {
    ASSERT_TRUE(Plugin::Get().dll);
    std::mt19937 random(20261230);
    for (const char* name : {"odd", "alpha", "grid", "irot1-imir0"}) {
        SCOPED_TRACE(name);
        // The meta box (after the ftyp) holds the sizes, offsets and references: hit it more often.
        const std::string full = Heif(name);
        const size_t meta = Boxes(full, "meta").at(0);
        TryCorrupted(full, random, meta, 400);
    }
}

TEST(HeifTest, DamagedCodedDataGivesTheSamePictureOnEveryCall) {
    ASSERT_TRUE(Plugin::Get().dll);
    // Two bytes of the coded pictures changed, at fixed places through them:
    // what the decoder makes of what it cannot read must not be whatever the
    // memory held, so each call between decodes of another picture (whose
    // pixels are left in the freed memory) shows the same.
    for (const char* name : {"odd", "alpha", "grid"}) {
        const std::string full = Heif(name);
        const size_t data = Boxes(full, "mdat").at(0) + 8, coded = full.size() - data;
        for (size_t eighth = 1; eighth < 8; eighth += 2) {
            SCOPED_TRACE(std::string(name) + " damaged " + std::to_string(eighth) + "/8 into its coded data");
            std::string damaged = full;
            const size_t at = data + coded * eighth / 8;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
            damaged[at + 1] = static_cast<char>(damaged[at + 1] ^ 0xa5);
            Decoded first;
            // libde265 shows what it makes of a damaged picture.
            const int r = Try(damaged, &first);
            ASSERT_EQ(r, 0);
            for (int call = 0; call < 3; ++call) {
                Decoded other, again;
                ASSERT_EQ(Try(Heif("even"), &other), 0);
                ASSERT_EQ(Try(damaged, &again), r);
                EXPECT_TRUE(again.pixels == first.pixels) << "call " << call + 2;
            }
        }
    }
}

TEST(HeifTest, HostileSizesAndCountsEndInAnErrorCode) {
    ASSERT_TRUE(Plugin::Get().dll);
    // Every ispe (the sizes of the grid and of its tile) set to w x h.
    auto sized = [](const std::string& name, uint32_t w, uint32_t h) {
        std::string s = Heif(name);
        for (size_t at : Boxes(s, "ispe")) s.replace(at + 12, 8, Be32(w) + Be32(h));
        return s;
    };
    // The grid's description is the last item of grid.heic, its file's last
    // 8 bytes: version, flags, rows - 1, columns - 1, then width and height.
    auto grid = [](unsigned rows, unsigned columns, unsigned w, unsigned h) {
        std::string s = Heif("grid");
        s.replace(s.size() - 8, 8, std::string{0, 0, char(rows - 1), char(columns - 1)} + Be16(w) + Be16(h));
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int result;  // 0: any error code
    } cases[] = {
        {"65536 x 65536 claimed", sized("odd", 65536, 65536), 4},
        {"2^27 + 1 pixels claimed", sized("odd", 134217729, 1), 4},
        {"4 G x 4 G claimed", sized("odd", 0xffffffffu, 0xffffffffu), 4},
        {"0 x 0 claimed", sized("odd", 0, 0), 0},
        // libde265 decodes the size its sequence header says; what comes is
        // not what was reported.
        {"4096 x 4096 coded, 64 x 64 claimed", sized("flat-4096", 64, 64), 3},
        {"a grid of 256 x 256 tiles of 4 given", grid(256, 256, 120, 100), 0},
        {"a grid of 65535 x 65535 pixels", grid(2, 2, 65535, 65535), 4},
        {"a grid larger than its tiles", grid(2, 2, 200, 200), 0},
        {"a grid of one tile of four", grid(1, 1, 60, 60), 0},
        {"a grid of 30000 x 30000 pixels, its ispe small", grid(2, 2, 30000, 30000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int r = Try(c.bytes);
        if (c.result)
            EXPECT_EQ(r, c.result);
        else
            EXPECT_TRUE(IsErrorCode(r)) << r;
    }
}

TEST(HeifTest, ProgressRunsToTheEndAndTheHostMayStopIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    const std::string bytes = Heif("grid");
    Calls all;
    ASSERT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&all)).result, 0);
    ASSERT_GE(all.seen.size(), 2u);
    EXPECT_EQ(all.seen.front().first, 0);
    EXPECT_EQ(all.seen.back().first, all.seen.back().second);
    for (size_t at : {size_t(0), size_t(1), all.seen.size() - 1}) {
        Calls some;
        some.abort_at = static_cast<int>(at);
        EXPECT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&some)).result, 1) << "stop at " << at;
        EXPECT_EQ(some.seen.size(), at + 1) << "no call after the stop";
    }
}

TEST(HeifTest, WithoutItsLibraryHeifIsLeftToOtherPlugins) {
    ASSERT_TRUE(Plugin::Get().dll);
    // The plug-in copied alone (under a name of its own, so that it is loaded
    // anew), with libde265.dll missing, or with a libheif.dll that lacks
    // libheif's functions.
    const std::string out = BuildFolder() + "\\out\\";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> copies;  // from out, to the folder
    } cases[] = {
        {"no libraries", {}},
        {"libheif.dll without libde265.dll", {{"libheif.dll", "libheif.dll"}}},
        {"a libheif.dll of other functions", {{"libde265.dll", "libheif.dll"}}},
    };
    const std::string heif = Heif("odd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(CopyFileA((out + "ifnorva.spi").c_str(), (dir / "alone.spi").c_str(), FALSE));
        for (const auto& copy : c.copies)
            ASSERT_TRUE(CopyFileA((out + copy.first).c_str(), (dir / copy.second).c_str(), FALSE));
        HMODULE dll = LoadLibraryA((dir / "alone.spi").c_str());
        ASSERT_TRUE(dll);
        Plugin alone;
        alone.IsSupported =
            reinterpret_cast<decltype(alone.IsSupported)>(reinterpret_cast<void*>(GetProcAddress(dll, "IsSupported")));
        auto get_picture =
            reinterpret_cast<decltype(alone.GetPicture)>(reinterpret_cast<void*>(GetProcAddress(dll, "GetPicture")));
        auto get_info = reinterpret_cast<decltype(alone.GetPictureInfo)>(
            reinterpret_cast<void*>(GetProcAddress(dll, "GetPictureInfo")));
        ASSERT_TRUE(alone.IsSupported && get_picture && get_info);
        EXPECT_EQ(IsSupportedHead(alone, heif), 0);
        HLOCAL info = nullptr, bits = nullptr;
        EXPECT_EQ(
            get_picture(const_cast<char*>(heif.data()), static_cast<long>(heif.size()), 1, &info, &bits, nullptr, 0),
            2);
        EXPECT_TRUE(!info && !bits);
        PictureInfo pi{};
        EXPECT_EQ(get_info(const_cast<char*>(heif.data()), static_cast<long>(heif.size()), 1, &pi), 2);
        // Every other format is still served.
        EXPECT_EQ(IsSupportedHead(alone, Data("quad.png")), 1);
        FreeLibrary(dll);
    }
}
