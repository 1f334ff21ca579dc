// AVIF through the plug-in: every kind of picture that avifenc makes
// (avif/make.sh, run by ctest before these tests) comes out as avifdec
// decodes it (its YUV converted as libavif's reference path does), turned and
// mirrored as the file says; the header is read from
// a head of the file; damaged and hostile files end in an error code.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "Codec.h"
#include "Native.h"
#include "Plugin.h"

namespace {

std::string AvifPath(const std::string& name) { return FromUnixPath(AVIF_TEST_DATA) + "\\" + name; }
std::string Avif(const std::string& name) { return ReadFile(AvifPath(name + ".avif")); }

Native ReadNative(const std::string& name) { return ReadNativeFile(AvifPath(name + ".rgba")); }

// Alpha is a plane of its own, never premultiplied on the way.
::testing::AssertionResult SamePixels(const Decoded& d, const Native& n, int tol) { return SamePixelsAs(d, n, tol, 0); }

// The offset of the first box of this type (its size field), searched as
// bytes: the boxes of these small files name no other box's type by chance.
size_t BoxAt(const std::string& s, const char* type) {
    const size_t at = s.find(type);
    EXPECT_NE(at, std::string::npos) << type;
    return at == std::string::npos ? 0 : at - 4;
}

std::string Patched(std::string s, size_t at, const std::string& bytes) { return s.replace(at, bytes.size(), bytes); }

// What avifdec's unrounded colours of a picture (NAME.rgb16: 16-bit R, G, B
// as make.sh writes them) look like through a conversion from 16-bit samples.
Native ConvertedSamples(const std::string& name, const ifnorva::ColourConversion& c) {
    Native e = ReadNative(name);
    const std::string samples = ReadFile(AvifPath(name + ".rgb16"));
    const long pixels = e.width * e.height;
    EXPECT_EQ(samples.size(), size_t(pixels) * 6);
    if (samples.size() != size_t(pixels) * 6) return e;
    std::vector<uint8_t> bgr(size_t(pixels) * 3);
    c.Convert(reinterpret_cast<const uint8_t*>(samples.data()), bgr.data(), pixels);
    for (long i = 0; i < pixels; ++i)
        for (int k = 0; k < 3; ++k) e.rgba[i * 4 + 2 - k] = static_cast<char>(bgr[i * 3 + k]);
    return e;
}

}  // namespace

TEST(AvifTest, EachKindOfPictureComesOutAsTheNativeDecoderShowsIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    // Lossy pictures within 1: the reference converts YUV in floats, the
    // plug-in in fixed point. A lossless one (RGB kept as GBR planes) is exact.
    struct Case {
        const char* name;
        int bits;
        int tol;
    } cases[] = {
        {"yuv420", 24, 1},  {"yuv422", 24, 1},      {"yuv444", 24, 1},      {"grey", 24, 1},
        {"limited", 24, 1}, {"bt709", 24, 1},       {"depth10", 24, 1},     {"depth10-limited", 24, 1},
        {"depth12", 24, 1}, {"alpha", 32, 1},       {"alpha10", 32, 1},     {"lossless", 24, 0},
        {"size1x1", 24, 1}, {"size2x2", 24, 1},     {"size3x5", 24, 1},     {"size17x9", 24, 1},
        {"irot1", 24, 1},   {"irot2", 24, 1},       {"irot3", 24, 1},       {"imir0", 24, 1},
        {"imir1", 24, 1},   {"irot1-imir0", 24, 1}, {"irot3-imir1", 32, 1}, {"sequence", 32, 1},
        {"bands", 32, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAsNative(AvifPath(std::string(c.name) + ".avif"), ReadNative(c.name), c.bits, c.tol, 0);
    }
}

TEST(AvifTest, TheBrandsOfTheFileTypeBoxSayWhoseItIs) {
    ASSERT_TRUE(Plugin::Get().dll);
    auto ftyp = [](const std::string& major, const std::string& compatible) {
        return Be32(static_cast<uint32_t>(16 + compatible.size())) + "ftyp" + major + Be32(0) + compatible;
    };
    struct Case {
        const char* what;
        std::string head;
        int supported;
    } cases[] = {
        {"avif major", ftyp("avif", "mif1miaf"), 1},
        {"avis major", ftyp("avis", "avifmsf1"), 1},
        {"avif among the compatible", ftyp("mif1", "miafMA1Bavif"), 1},
        // HEVC pictures in the same container are HEIF's, also taken.
        {"HEIC", ftyp("heic", "mif1heic"), 1},
        {"HEIF still image", ftyp("mif1", "mif1heicmiaf"), 1},
        {"MP4", ftyp("isom", "isomavc1"), 0},
        {"avif past the box's end", ftyp("isom", "miaf") + "avif", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string head = c.head;
        head.resize(2048);
        EXPECT_EQ(Plugin::Get().IsSupported(const_cast<char*>("x.avif"),
                                            static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(head.data()))),
                  c.supported);
    }
}

TEST(AvifTest, InfoFromAHeadIsTheAnswerOfTheWholeFile) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    // A picture whose meta box is stretched by a free box of 200 KB inside
    // it, longer than the first head the plug-in reads of a file: the boxes
    // after it and the item's offset move by as much.
    const std::string path = dir / "big-meta.avif";
    std::string filler(200 * 1024, '\0');
    for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>(i * 7);
    const std::string full = Avif("irot1");
    const size_t meta = BoxAt(full, "meta");
    const uint32_t meta_size = static_cast<uint32_t>(uint8_t(full[meta]) << 24 | uint8_t(full[meta + 1]) << 16 |
                                                     uint8_t(full[meta + 2]) << 8 | uint8_t(full[meta + 3]));
    const std::string pad = Be32(static_cast<uint32_t>(filler.size() + 8)) + "free" + filler;
    std::string big = full.substr(0, meta) + Be32(meta_size + static_cast<uint32_t>(pad.size())) +
                      full.substr(meta + 4, meta_size - 4) + pad + full.substr(meta + meta_size);
    // iloc (version 0, offsets and lengths of 4 bytes, no base): the one
    // item's extent offset follows its id, reference index and extent count.
    const size_t iloc = BoxAt(big, "iloc");
    ASSERT_EQ(big[iloc + 8], 0) << "iloc version 0";
    const size_t offset_at = iloc + 12 + 2 + 2 + 2 + 2 + 2;
    uint32_t offset = 0;
    for (int i = 0; i < 4; ++i) offset = offset << 8 | uint8_t(big[offset_at + i]);
    big = Patched(big, offset_at, Be32(offset + static_cast<uint32_t>(pad.size())));
    WriteFile(path, big);
    PictureInfo a{}, b{};
    ASSERT_EQ(InfoOfFile(path, 0, &a), 0);
    ASSERT_EQ(InfoOfMemory(big, &b), 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.width, 37);
    EXPECT_EQ(a.height, 61);
    const Decoded d = DecodeFile(path);
    ASSERT_EQ(d.result, 0);
    EXPECT_TRUE(SamePixels(d, ReadNative("irot1"), 1));
    // A free box before the meta box puts the end of the first head (64 KB)
    // inside the meta box's header, or its size, or just after it.
    for (size_t pad_to : {65536 - 4, 65536 - 8, 65536 + 4, 65536 + 20}) {
        SCOPED_TRACE(pad_to);
        const size_t free_bytes = pad_to - meta;
        const std::string padded = full.substr(0, meta) + Be32(static_cast<uint32_t>(free_bytes)) + "free" +
                                   std::string(free_bytes - 8, 'f') + full.substr(meta);
        ExpectInfoOfFileAsOfMemory(dir / "padded.avif", padded);
        PictureInfo pi{};
        ASSERT_EQ(InfoOfFile(dir / "padded.avif", 0, &pi), 0);
        EXPECT_EQ(pi.width, 37);
        EXPECT_EQ(pi.height, 61);
    }
    // Every cut of a file: the file's answer is that of the same bytes in memory.
    const std::string small = Avif("alpha");
    for (size_t cut = 0; cut <= small.size(); cut += cut < 600 ? 1 : 37) {
        SCOPED_TRACE(cut);
        ExpectInfoOfFileAsOfMemory(dir / "cut.avif", small.substr(0, cut));
    }
}

TEST(AvifTest, HostileFilesEndInAnErrorCode) {
    ASSERT_TRUE(Plugin::Get().dll);
    const std::string full = Avif("yuv420");
    const size_t ispe = BoxAt(full, "ispe") + 12, meta = BoxAt(full, "meta"), iloc = BoxAt(full, "iloc");
    const size_t mdat = BoxAt(full, "mdat");
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    } cases[] = {
        {"ispe 2^32 - 1 x 1", Patched(full, ispe, Be32(0xffffffffu) + Be32(1)), 4},
        {"ispe 0 x 37", Patched(full, ispe, Be32(0) + Be32(37)), 3},
        // A frame of another size than its ispe is stretched to it by libavif
        // (as a layered picture's smaller layers are): shown, at the ispe's size.
        {"ispe one more than coded", Patched(full, ispe, Be32(62) + Be32(37)), 0},
        {"no meta box", full.substr(0, meta) + full.substr(mdat), 3},
        {"only the file type", full.substr(0, meta), 3},
        {"meta renamed", Patched(full, meta + 4, "mota"), 3},
        {"meta size past the end", Patched(full, meta, Be32(0x7ffffff0u)), 3},
        {"the item's offset past the end", Patched(full, iloc + 22, Be32(0x7ffffff0u)), 3},
        {"the item's length past the end", Patched(full, iloc + 26, Be32(0x7ffffff0u)), 3},
        {"65535 items in iloc", Patched(full, iloc + 14, Be16(0xffff)), 3},
        {"65535 extents of the item", Patched(full, iloc + 20, Be16(0xffff)), 3},
        {"65535 item infos", Patched(full, BoxAt(full, "iinf") + 12, Be16(0xffff)), 3},
        {"2^31 property associations", Patched(full, BoxAt(full, "ipma") + 12, Be32(0x80000000u)), 3},
        {"property index past the ipco", Patched(full, BoxAt(full, "ipma") + 19, "\x7f"), 3},
        {"the item's data zeroed", full.substr(0, mdat + 8) + std::string(full.size() - mdat - 8, '\0'), 3},
        // Taken as HEIF then, whose decoder has no AV1.
        {"HEIC brand", Patched(full, 8, "heic").replace(16, 12, "mif1heicheic"), 3},
        // HEIF's general brand first, AVIF's among the compatible: still AVIF, shown.
        {"mif1 major brand", Patched(full, 8, "mif1"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Try(c.bytes), c.result);
    }
}

TEST(AvifTest, AbsurdSizesAreReportedAndRefusedWithNoMemory) {
    ASSERT_TRUE(Plugin::Get().dll);
    const std::string full = Avif("alpha");
    const size_t ispe = BoxAt(full, "ispe") + 12;
    // Just over 2^27 pixels (11586 x 11586); a side longer than any real
    // picture's; turned a quarter (the record gives the sides as shown).
    // Past 2^28 pixels libavif refuses the claim as it reads the header, so
    // even the size is not known: no memory from both calls.
    const std::string irot1 = Avif("irot1");
    const size_t irot1_ispe = BoxAt(irot1, "ispe") + 12;
    struct Case {
        const char* what;
        std::string bytes;
        long width, height;  // 0: refused by GetPictureInfo too
    } cases[] = {
        {"11586 x 11586", Patched(full, ispe, Be32(11586) + Be32(11586)), 11586, 11586},
        {"65536 x 1", Patched(full, ispe, Be32(65536) + Be32(1)), 65536, 1},
        {"turned 16000 x 9000", Patched(irot1, irot1_ispe, Be32(16000) + Be32(9000)), 9000, 16000},
        {"65536 x 65536", Patched(full, ispe, Be32(65536) + Be32(65536)), 0, 0},
        {"turned 30000 x 20000", Patched(irot1, irot1_ispe, Be32(30000) + Be32(20000)), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.width) {
            ExpectReportedAndRefused(c.bytes, c.width, c.height);
            continue;
        }
        PictureInfo pi{};
        EXPECT_EQ(InfoOfMemory(c.bytes, &pi), 4);
        EXPECT_EQ(DecodeMemory(c.bytes).result, 4);
    }
}

TEST(AvifTest, ATruncatedFileEndsInAnErrorCodeOrItsWholePicture) {
    ASSERT_TRUE(Plugin::Get().dll);
    for (const char* name : {"yuv420", "alpha", "depth10", "sequence"}) {
        const std::string full = Avif(name);
        Decoded whole;
        ASSERT_EQ(Try(full, &whole), 0);
        const size_t n = full.size();
        std::vector<size_t> cuts = {0, 1, 4, 8, 12, 16, 24, 31, 32, 40, 64, 100, 200};
        for (size_t k = 1; k < 8; ++k) cuts.push_back(n * k / 8);
        cuts.insert(cuts.end(), {n - 16, n - 2, n - 1});
        for (size_t cut : cuts) {
            if (cut >= n) continue;
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            // A still picture's data ends the file: any cut takes some of
            // it. A sequence's first frame may end before the others.
            Decoded d;
            const int r = Try(full.substr(0, cut), &d);
            if (std::string(name) != "sequence") {
                EXPECT_NE(r, 0);
            }
            if (r == 0) {
                EXPECT_EQ(d.pixels, whole.pixels);
            }
        }
    }
}

TEST(AvifTest, CorruptedBytesEndInAnErrorCodeOrAPicture) {
    ASSERT_TRUE(Plugin::Get().dll);
    std::mt19937 random(20261230);
    for (const char* name : {"yuv420", "alpha10", "irot3-imir1", "sequence", "lossless"}) {
        SCOPED_TRACE(name);
        const std::string full = Avif(name);
        // The meta box holds the sizes, offsets and counts: hit it more often.
        const size_t meta = BoxAt(full, "meta");
        TryCorrupted(full, random, meta, BoxAt(full, "mdat") - meta);
    }
}

TEST(AvifTest, ProgressRunsToTheEndAndTheHostMayStopIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    for (const char* name : {"alpha", "bands"}) {
        SCOPED_TRACE(name);
        const std::string bytes = Avif(name);
        Calls all;
        ASSERT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&all)).result, 0);
        ASSERT_GE(all.seen.size(), 2u);
        EXPECT_EQ(all.seen.front().first, 0);
        EXPECT_EQ(all.seen.back().first, all.seen.back().second);
        for (size_t i = 1; i < all.seen.size(); ++i) EXPECT_GE(all.seen[i].first, all.seen[i - 1].first) << i;
        // Stopped before the decode, after it, amid the conversion, at the end.
        for (size_t at : {size_t(0), size_t(1), all.seen.size() / 2, all.seen.size() - 1}) {
            Calls some;
            some.abort_at = static_cast<int>(at);
            EXPECT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&some)).result, 1) << "stop at " << at;
            EXPECT_EQ(some.seen.size(), at + 1) << "no call after the stop";
        }
    }
}

TEST(AvifTest, ColourIsShownInSrgbByTheProfileOrTheCodePoints) {
    ASSERT_TRUE(Plugin::Get().dll);
    using ifnorva::ColourConversion;
    using ifnorva::Pixels;
    // The BT.709 picture (primaries 1, sRGB's curve 13, matrix 1), its nclx
    // box made to name other primaries or transfers, the matrix left; and a
    // picture with a wide profile. Each is avifdec's unrounded colours
    // converted as the profile or the code points say, within a level (the
    // plug-in's YUV is within a step of 16 bits of avifdec's floats).
    const std::string bt709 = Avif("bt709");
    const size_t nclx = bt709.find("nclx");
    ASSERT_NE(nclx, std::string::npos);
    auto cicp = [&](unsigned primaries, unsigned transfer) {
        return Patched(bt709, nclx + 4, Be16(primaries) + Be16(transfer));
    };
    const std::string icc = ReadFile(AvifPath("wide.icc"));
    struct Case {
        const char* what;
        std::string bytes;
        const char* stored;
        ColourConversion conversion;
    } cases[] = {
        {"a wide profile", Avif("icc"), "icc",
         ColourConversion::ToSrgb({reinterpret_cast<const uint8_t*>(icc.data()), icc.size()}, Pixels::kRgb16,
                                  Pixels::kBgr)},
        {"BT.2020 primaries", cicp(9, 13), "bt709", ColourConversion::FromCicp(9, 13, Pixels::kRgb16)},
        {"Display P3 primaries", cicp(12, 13), "bt709", ColourConversion::FromCicp(12, 13, Pixels::kRgb16)},
        {"BT.2020 and PQ", cicp(9, 16), "bt709", ColourConversion::FromCicp(9, 16, Pixels::kRgb16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.conversion);
        const Native e = ConvertedSamples(c.stored, c.conversion);
        ASSERT_NE(e.rgba, ReadNative(c.stored).rgba) << "the conversion changes the picture";
        Decoded d;
        ASSERT_EQ(Try(c.bytes, &d), 0);
        EXPECT_TRUE(SamePixels(d, e, 1));
    }
}

TEST(AvifTest, AHighBitDepthPictureIsConvertedFromItsSixteenBitSamples) {
    ASSERT_TRUE(Plugin::Get().dll);
    using ifnorva::ColourConversion;
    using ifnorva::Pixels;
    // BT.2020 and PQ in 10 bits: avifdec's samples in 16 bits, converted as
    // the code points say, are what the plug-in shows; its own samples are
    // within a step of 65535 / 1023 of them.
    Decoded d;
    ASSERT_EQ(Try(Avif("pq10"), &d), 0);
    EXPECT_TRUE(SamePixels(d, ConvertedSamples("pq10", ColourConversion::FromCicp(9, 16, Pixels::kRgb16)), 1));
}

TEST(AvifTest, WhatTheContainerSaysOfTheWholePictureIsFollowed) {
    ASSERT_TRUE(Plugin::Get().dll);
    struct Case {
        const char* name;
        long width, height;
        int bits;
    } cases[] = {
        // Four cells of 80 x 64, shown as one picture.
        {"grid2x2", 160, 128, 24},
        // Two operating points (layers of quality) in one AV1 stream; and
        // the same with its item naming the second.
        {"layered", 33, 11, 32},
        {"layered-op1", 33, 11, 32},
        // 640 x 480 coded; the clean aperture of 600 x 400 is what is shown,
        // and a quarter turn turns that.
        {"clap", 600, 400, 24},
        {"clap-irot1", 400, 600, 24},
        // Limited range in the AV1 stream, full in the colr box: full.
        {"limited-colr-full", 61, 37, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Native native = ReadNative(c.name);
        ASSERT_EQ(native.width, c.width);
        ASSERT_EQ(native.height, c.height);
        ExpectAsNative(AvifPath(std::string(c.name) + ".avif"), native, c.bits, 1, 0);
    }
    // A clean aperture of odd offsets in 4:2:0 (599 x 399 from 21, 41; its
    // centre half a pixel off): the chroma of its edges is the whole
    // picture's, as in the even one's pixels from one pixel in.
    const std::string clap = Avif("clap");
    const size_t body = BoxAt(clap, "clap") + 8;
    const std::string odd =
        Patched(clap, body, Be32(599) + Be32(1) + Be32(399) + Be32(1) + Be32(1) + Be32(2) + Be32(1) + Be32(2));
    const Native even = ReadNative("clap");
    Native inner{599, 399, {}};
    for (long y = 1; y < 400; ++y) inner.rgba += even.rgba.substr((y * even.width + 1) * 4, 599 * 4);
    Decoded d;
    ASSERT_EQ(Try(odd, &d), 0);
    EXPECT_TRUE(SamePixels(d, inner, 1));
}

TEST(AvifTest, PremultipliedColourIsHandedOutStraight) {
    ASSERT_TRUE(Plugin::Get().dll);
    // avifdec's samples are premultiplied: divided by alpha here, a step of
    // them is about 255 / alpha steps of the straight colour.
    Native straight = ReadNative("premultiplied");
    for (size_t i = 0; i < straight.rgba.size(); i += 4) {
        const int a = uint8_t(straight.rgba[i + 3]);
        for (int k = 0; k < 3 && a > 0; ++k) {
            const int c = uint8_t(straight.rgba[i + k]);
            straight.rgba[i + k] = static_cast<char>(std::min(255, (c * 255 + a / 2) / a));
        }
    }
    Decoded d;
    ASSERT_EQ(Try(Avif("premultiplied"), &d), 0);
    EXPECT_EQ(d.bits(), 32);
    EXPECT_TRUE(SamePixelsAs(d, straight, 1, 400));
}

TEST(AvifTest, An8BitPictureWithAProfileIsConvertedFromItsUnroundedColours) {
    ASSERT_TRUE(Plugin::Get().dll);
    using ifnorva::ColourConversion;
    using ifnorva::Pixels;
    // Display P3 (p3.icc in the colr box) in 8 bits: avifdec's YUV converted
    // to 16-bit samples and then by Little CMS from the profile to sRGB is
    // what the plug-in shows, within a level; rounded to 8 bits first, a
    // wide space's step would stretch that.
    const std::string icc = ReadFile(AvifPath("p3.icc"));
    const ColourConversion p3 = ColourConversion::ToSrgb({reinterpret_cast<const uint8_t*>(icc.data()), icc.size()},
                                                         Pixels::kRgb16, Pixels::kBgr);
    ASSERT_TRUE(p3);
    for (const char* name : {"p3", "p3-patches"}) {
        SCOPED_TRACE(name);
        Decoded d;
        ASSERT_EQ(Try(Avif(name), &d), 0);
        EXPECT_TRUE(SamePixels(d, ConvertedSamples(name, p3), 1));
    }
    // Each patch's centre near the exact conversion of the colour it was made
    // of (transicc's, in floating point): the encoder's loss is within a
    // level of the source, which the wider space stretches a little.
    Decoded d;
    ASSERT_EQ(Try(Avif("p3-patches"), &d), 0);
    std::istringstream lines(ReadFile(AvifPath("p3-patches.expected")));
    long x, y;
    double r, g, b;
    int patches = 0;
    while (lines >> x >> y >> r >> g >> b) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const Rgba c = d.At(x, y);
        EXPECT_NEAR(c.r, r, 2.0);
        EXPECT_NEAR(c.g, g, 2.0);
        EXPECT_NEAR(c.b, b, 2.0);
        ++patches;
    }
    EXPECT_EQ(patches, 16) << "p3-patches.expected names every patch";
}
