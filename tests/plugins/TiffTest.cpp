// TIFF through the plug-in: every kind of page that the native tools make
// (tiff/make.sh, run by ctest before these tests) comes out as ImageMagick
// shows it, or with an embedded profile as Little CMS's tificc converts it;
// the directory is read where it lies, even at the end of a huge
// file; damaged and hostile files end in an error code.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Native.h"
#include "Plugin.h"
#include "ReadCounter.h"
#include "rtl/Handles.h"

namespace {

std::string TiffPath(const std::string& name) { return FromUnixPath(TIFF_TEST_DATA) + "\\" + name; }

// What the native decoder made of a case.
Native ReadNative(const std::string& name) { return ReadNativeFile(TiffPath(name + ".rgba")); }

// Colour carried with little alpha passes through premultiplied samples.
::testing::AssertionResult SamePixels(const Decoded& d, const Native& n, int tol) {
    return SamePixelsAs(d, n, tol, 128);
}

// A little-endian TIFF of one page, built entry by entry: a 2 x 2 grey page
// of four bytes in one strip, its tags replaced or added by the entries given,
// and tail after the pixels. Entries hold their value in place (count 1) or
// point at an offset.
struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};
constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
constexpr uint32_t kFirstIfd = 8;
const std::string kTinyPixels = "\x10\x80\xc0\xff";
constexpr uint16_t kStripOffsets = 273;

std::string Tiny(const std::vector<Entry>& changed = {}, uint32_t next = 0, const std::string& tail = {}) {
    std::vector<Entry> entries = {{256, kShort, 1, 2}, {257, kShort, 1, 2}, {258, kShort, 1, 8},
                                  {259, kShort, 1, 1}, {262, kShort, 1, 1}, {kStripOffsets, kLong, 1, 0},
                                  {277, kShort, 1, 1}, {278, kShort, 1, 2}, {279, kLong, 1, 4}};
    for (const Entry& c : changed) {
        auto e = std::find_if(entries.begin(), entries.end(), [&c](const Entry& e) { return e.tag >= c.tag; });
        if (e != entries.end() && e->tag == c.tag)
            *e = c;
        else
            entries.insert(e, c);
    }
    const uint32_t pixels_at = kFirstIfd + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    for (Entry& e : entries)
        if (e.tag == kStripOffsets && e.count == 1 && e.value == 0) e.value = pixels_at;
    std::string s = std::string("II*\0", 4) + Le32(kFirstIfd) + Le16(static_cast<unsigned>(entries.size()));
    for (const Entry& e : entries)
        s += Le16(e.tag) + Le16(e.type) + Le32(e.count) +
             (e.type == kShort && e.count == 1 ? Le16(e.value) + Le16(0) : Le32(e.value));
    return s + Le32(next) + kTinyPixels + tail;
}

}  // namespace

TEST(TiffTest, EachKindOfPageComesOutAsTheNativeDecoderShowsIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    struct Case {
        const char* name;
        int bits;
        int tol;
    } cases[] = {
        {"none", 24, 0},
        {"lzw", 24, 0},
        {"deflate", 24, 0},
        {"packbits", 24, 0},
        {"strips", 24, 0},
        {"tiled", 24, 0},
        {"jpeg", 24, 1},
        {"jpeg-ycbcr", 24, 1},
        {"rgb16", 24, 1},
        {"gray8", 24, 0},
        {"gray16", 24, 1},
        {"min-is-white", 24, 0},
        {"palette", 24, 1},
        {"bilevel", 24, 0},
        {"g3", 24, 0},
        {"g4", 24, 0},
        {"cmyk", 24, 1},
        {"rgba", 32, 1},
        {"gray-alpha", 32, 1},
        {"rgba-associated", 32, 1},
        {"pages", 24, 0},
        {"big-endian", 24, 0},
        {"rgb16-big-endian", 24, 1},
        {"planar", 24, 0},
        {"bigtiff", 24, 0},
        {"orientation1", 24, 0},
        {"orientation2", 24, 0},
        {"orientation3", 24, 0},
        {"orientation4", 24, 0},
        {"orientation5", 24, 0},
        {"orientation6", 24, 0},
        {"orientation7", 24, 0},
        {"orientation8", 24, 0},
        // 16-bit inks are brought to 8 bits before the plain arithmetic:
        // ImageMagick computes from all 16.
        {"cmyk16", 24, 2},
        {"cmyk16-tiled", 24, 2},
        // Through the profile, as tificc converts (16-bit inks in 16 bits).
        {"icc-rgb", 24, 2},
        {"icc-cutout", 32, 2},
        {"icc-gray", 24, 2},
        {"icc-cmyk", 24, 2},
        {"icc-cmyk16", 24, 2},
        {"icc-cmyk16-tiled", 24, 2},
        {"icc-mismatched", 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // libtiff hands associated alpha on premultiplied.
        ExpectAsNative(TiffPath(std::string(c.name) + ".tif"), ReadNative(c.name), c.bits, c.tol, 128);
    }
}

TEST(TiffTest, TheDensityIsReportedInDotsPerInch) {
    ASSERT_TRUE(Plugin::Get().dll);
    // 300 per inch, and 118.11 per centimetre (also 300 per inch), as rationals after the pixels.
    struct Case {
        const char* what;
        std::string rational;
        unsigned unit;
    } cases[] = {{"per inch", Le32(300) + Le32(1), 2}, {"per centimetre", Le32(11811) + Le32(100), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both densities point at the rational, which comes after the pixels.
        auto page = [&c](uint32_t at, const std::string& tail) {
            return Tiny({{282, kRational, 1, at}, {283, kRational, 1, at}, {296, kShort, 1, c.unit}}, 0, tail);
        };
        const std::string s = page(static_cast<uint32_t>(page(0, {}).size()), c.rational);
        PictureInfo pi{};
        ASSERT_EQ(InfoOfMemory(s, &pi), 0);
        EXPECT_EQ(pi.x_density, 300);
        EXPECT_EQ(pi.y_density, 300);
        const Decoded d = DecodeMemory(s);
        ASSERT_EQ(d.result, 0);
        EXPECT_NEAR(d.header.biXPelsPerMeter, 11811, 5);
    }
}

TEST(TiffTest, ATinyPageBuiltByHandIsShown) {
    ASSERT_TRUE(Plugin::Get().dll);
    Decoded d;
    ASSERT_EQ(Try(Tiny(), &d), 0);
    EXPECT_EQ(d.At(0, 0), (Rgba{0x10, 0x10, 0x10, 255}));
    EXPECT_EQ(d.At(1, 0), (Rgba{0x80, 0x80, 0x80, 255}));
    EXPECT_EQ(d.At(0, 1), (Rgba{0xc0, 0xc0, 0xc0, 255}));
    EXPECT_EQ(d.At(1, 1), (Rgba{0xff, 0xff, 0xff, 255}));
}

TEST(TiffTest, HostileDirectoriesEndInAnErrorCode) {
    ASSERT_TRUE(Plugin::Get().dll);
    const uint32_t big = 0x80000000u;
    struct Case {
        const char* what;
        std::string bytes;
        int result;  // 0: any error code
    } cases[] = {
        {"strip count 2^31", Tiny({{273, kLong, big, 16}, {279, kLong, big, 16}}), 0},
        {"strip offset past the end", Tiny({{273, kLong, 1, 0x7ffffff0u}}), 3},
        {"width and height 2^32 - 1", Tiny({{256, kLong, 1, 0xffffffffu}, {257, kLong, 1, 0xffffffffu}}), 0},
        {"over 2^27 pixels", Tiny({{256, kLong, 1, 100000}, {257, kLong, 1, 100000}}), 4},
        {"width 0", Tiny({{256, kShort, 1, 0}}), 0},
        {"no strips", Tiny({{273, kLong, 0, 0}, {279, kLong, 0, 0}}), 0},
        {"bits per sample 0", Tiny({{258, kShort, 1, 0}}), 0},
        {"bits per sample 99", Tiny({{258, kShort, 1, 99}}), 0},
        {"samples per pixel 60000", Tiny({{277, kShort, 1, 60000}}), 0},
        {"the directory past the end", std::string("II*\0", 4) + Le32(0x7ffffff0u), 0},
        {"the directory at 0", std::string("II*\0", 4) + Le32(0), 0},
        {"a directory of 65535 entries", std::string("II*\0", 4) + Le32(8) + Le16(0xffff) + std::string(40, '\0'), 0},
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

TEST(TiffTest, ALoopingChainOrAnOverstatedStripStillShowsTheWholeFirstPage) {
    ASSERT_TRUE(Plugin::Get().dll);
    // Only directory 0 is shown: the chain after it is never followed. A
    // strip said to be longer than the file still holds all of its rows.
    const std::string cases[] = {Tiny({}, kFirstIfd), Tiny({}, 4), Tiny({{279, kLong, 1, 0x7ffffff0u}})};
    for (const std::string& bytes : cases) {
        Decoded d;
        ASSERT_EQ(Try(bytes, &d), 0);
        EXPECT_EQ(d.At(0, 1), (Rgba{0xc0, 0xc0, 0xc0, 255}));
        EXPECT_EQ(d.At(1, 1), (Rgba{0xff, 0xff, 0xff, 255}));
    }
}

TEST(TiffTest, ATruncatedFileEndsInAnErrorCodeOrItsWholePicture) {
    ASSERT_TRUE(Plugin::Get().dll);
    for (const char* name : {"lzw", "jpeg-ycbcr", "tiled", "g4", "rgba", "cmyk16", "icc-cmyk16-tiled"}) {
        const std::string full = ReadFile(TiffPath(std::string(name) + ".tif"));
        Decoded whole;
        ASSERT_EQ(Try(full, &whole), 0);
        const size_t n = full.size();
        std::vector<size_t> cuts = {0, 1, 2, 4, 7, 8, 9, 12, 20, 100};
        for (size_t k = 1; k < 8; ++k) cuts.push_back(n * k / 8);
        cuts.insert(cuts.end(), {n - 200, n - 12, n - 4, n - 1});
        for (size_t cut : cuts) {
            if (cut >= n) continue;
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            // The files keep their directory after the pixels: a cut before
            // it is broken; one that takes only a tag's values after it (a
            // density) may leave every pixel, and then the picture is whole.
            Decoded d;
            const int r = Try(full.substr(0, cut), &d);
            if (cut < full.size() / 2) {
                EXPECT_NE(r, 0);
            }
            if (r == 0) {
                EXPECT_EQ(d.pixels, whole.pixels);
            }
        }
    }
}

TEST(TiffTest, CorruptedBytesEndInAnErrorCodeOrAPicture) {
    ASSERT_TRUE(Plugin::Get().dll);
    std::mt19937 random(20261230);
    for (const char* name : {"lzw", "jpeg-ycbcr", "tiled", "g4", "palette", "rgba", "orientation6", "bigtiff", "cmyk16",
                             "icc-cmyk16-tiled"}) {
        SCOPED_TRACE(name);
        const std::string full = ReadFile(TiffPath(std::string(name) + ".tif"));
        // The directory (after the pixels in these files) holds the sizes and
        // offsets: hit it more often. Its offset follows the signature (after
        // BigTIFF's offset size); all of these files are far under 4 GB.
        const size_t at = full[2] == '+' ? 8 : 4;
        size_t ifd = 0;
        for (size_t i = 0; i < 4; ++i) ifd |= size_t(static_cast<uint8_t>(full[at + i])) << (8 * i);
        TryCorrupted(full, random, ifd, 256);
    }
}

TEST(TiffTest, InfoOfACutFileIsTheAnswerOfTheSameBytesInMemory) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    const std::string full = ReadFile(TiffPath("tiled.tif"));
    for (size_t cut = 0; cut <= full.size(); cut += cut + 64 < full.size() ? 97 : 1) {
        SCOPED_TRACE(cut);
        ExpectInfoOfFileAsOfMemory(dir / "cut.tif", full.substr(0, cut));
    }
}

TEST(TiffTest, TheDirectoryAtTheEndOfAHugeFileCostsOnlyItself) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    // The header at the start, then nothing up to 3 GB (a sparse file), then
    // the directory and the pixels, where a writer that streams them puts them.
    const uint32_t at = 3u << 30;
    std::string tail = Tiny();
    tail = tail.substr(kFirstIfd);
    const uint32_t pixels_at = at + static_cast<uint32_t>(tail.size() - kTinyPixels.size());
    // The strip's offset is the sixth entry's value.
    const size_t offset_value = 2 + 5 * 12 + 8;
    tail.replace(offset_value, 4, Le32(pixels_at));
    const std::string path = dir / "huge.tif";
    WriteFile(path, std::string("II*\0", 4) + Le32(at));
    {
        rtl::TFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER to;
        to.QuadPart = at;
        ASSERT_TRUE(SetFilePointerEx(file.Get(), to, nullptr, FILE_BEGIN));
        DWORD wrote = 0;
        ASSERT_TRUE(::WriteFile(file.Get(), tail.data(), static_cast<DWORD>(tail.size()), &wrote, nullptr));
    }
    PictureInfo pi{};
    {
        const ReadCounter reads(Plugin::Get().dll);
        ASSERT_TRUE(reads.Hooked());
        const unsigned long long before = ReadCounter::Bytes();
        EXPECT_EQ(InfoOfFile(path, 0, &pi), 0);
        EXPECT_LE(ReadCounter::Bytes() - before, 1u << 20);
    }
    EXPECT_EQ(pi.width, 2);
    EXPECT_EQ(pi.height, 2);
    EXPECT_EQ(pi.colorDepth, 24);
    // The picture itself needs all of the file.
    EXPECT_EQ(DecodeFile(path).result, 4);
    DeleteFileA(path.c_str());
}

TEST(TiffTest, APictureInsideAFileIsReadFromItsOffset) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    // The directory's offsets count from the picture's start, not the file's.
    const std::string path = dir / "inside.bin";
    WriteFile(path, std::string(1000, 't') + ReadFile(TiffPath("lzw.tif")));
    PictureInfo pi{};
    ASSERT_EQ(InfoOfFile(path, 1000, &pi), 0);
    EXPECT_EQ(pi.width, 61);
    EXPECT_EQ(pi.height, 37);
    const Decoded d = DecodeFile(path, 1000);
    ASSERT_EQ(d.result, 0);
    EXPECT_TRUE(SamePixels(d, ReadNative("lzw"), 0));
}

TEST(TiffTest, ProgressRunsToTheEndAndTheHostMayStopIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    const std::string bytes = ReadFile(TiffPath("tiled.tif"));
    Calls all;
    ASSERT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&all)).result, 0);
    ASSERT_GE(all.seen.size(), 2u);
    EXPECT_EQ(all.seen.front().first, 0);
    EXPECT_EQ(all.seen.back().first, all.seen.back().second);
    for (size_t at : {size_t(0), all.seen.size() - 1}) {
        Calls some;
        some.abort_at = static_cast<int>(at);
        EXPECT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&some)).result, 1) << "stop at " << at;
        EXPECT_EQ(some.seen.size(), at + 1) << "no call after the stop";
    }
}

namespace {

// The file with the compression of its first page changed to scheme (the
// data left as they are); empty when the page names none.
std::string WithCompression(std::string file, uint16_t scheme) {
    if (file.size() < 16) return {};
    const bool little = file[0] == 'I', big_tiff = file[2] == '+' || file[3] == '+';
    auto get = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(static_cast<uint8_t>(file[at + (little ? i : bytes - 1 - i)])) << (8 * i);
        return v;
    };
    const size_t ifd = static_cast<size_t>(big_tiff ? get(8, 8) : get(4, 4));
    const size_t count_bytes = big_tiff ? 8 : 2, entry_bytes = big_tiff ? 20 : 12, value_at = big_tiff ? 12 : 8;
    if (ifd + count_bytes > file.size()) return {};
    const uint64_t count = get(ifd, static_cast<int>(count_bytes));
    for (uint64_t i = 0; i < count; ++i) {
        const size_t e = ifd + count_bytes + static_cast<size_t>(i) * entry_bytes;
        if (e + entry_bytes > file.size()) return {};
        if (get(e, 2) != 259) continue;
        file[e + value_at] = static_cast<char>(little ? scheme & 0xff : scheme >> 8);
        file[e + value_at + 1] = static_cast<char>(little ? scheme >> 8 : scheme & 0xff);
        return file;
    }
    return {};
}

// Blocks of many sizes filled with fill and freed again, of the C library's
// heap and of the one LocalAlloc takes from: the next blocks the plug-in is
// given hold that byte where nothing else wrote.
void DirtyHeap(uint8_t fill) {
    std::vector<void*> blocks;
    std::vector<HLOCAL> locals;
    for (size_t n = 16; n <= (size_t(1) << 22); n = n * 3 / 2 + 16) {
        if (void* p = std::malloc(n)) {
            std::memset(p, fill, n);
            blocks.push_back(p);
        }
        if (HLOCAL h = LocalAlloc(LMEM_FIXED, n)) {
            std::memset(h, fill, n);
            locals.push_back(h);
        }
    }
    for (void* p : blocks) std::free(p);
    for (HLOCAL h : locals) LocalFree(h);
}

}  // namespace

// Every page of the native tools' files with its compression tag changed to
// another scheme, its data left as they are (as a damaged file names one
// that its data do not follow): each call gives the same answer, and the
// same pixels, wherever the host's block of the bytes lies and whatever the
// heap held before.
TEST(TiffTest, DataOfAnotherCompressionGiveTheSameAnswerWhereverTheyLie) {
    ASSERT_TRUE(Plugin::Get().dll);
    std::vector<std::string> names;
    ForEachEntry(FromUnixPath(TIFF_TEST_DATA), [&names](const std::string& name, bool folder) {
        if (!folder && name.size() > 4 && name.compare(name.size() - 4, 4, ".tif") == 0) names.push_back(name);
    });
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
        for (const uint16_t scheme : {1, 2, 3, 4, 5, 7, 8, 32771, 32773, 32946}) {
            const std::string bytes = WithCompression(ReadFile(TiffPath(name)), scheme);
            if (bytes.empty()) continue;
            SCOPED_TRACE(name + " as compression " + std::to_string(scheme));
            Decoded first;
            first.result = Try(bytes, &first);
            // Then from blocks that begin 1 to 3 bytes further on.
            for (size_t shift = 1; shift < 4; ++shift) {
                DirtyHeap(static_cast<uint8_t>(0x35 + 0x60 * shift));
                std::string block = std::string(shift, 'z') + bytes;
                Decoded at;
                HLOCAL info = nullptr, bits = nullptr;
                at.result = Plugin::Get().GetPicture(&block[shift], static_cast<long>(bytes.size()), 1, &info, &bits,
                                                     nullptr, 0);
                if (at.result == 0) TakeBlocks(info, bits, &at, false);
                ASSERT_EQ(at.result, first.result) << "from " << shift << " bytes further on";
                if (at.result == 0) ASSERT_TRUE(at.pixels == first.pixels) << "from " << shift << " bytes further on";
            }
        }
}

namespace {

// A little-endian RGB page with an alpha sample of the given kind
// (ExtraSamples: 1 associated, 2 unassociated), one row of 8- or 16-bit
// samples (16-bit ones the 8-bit value twice, as libtiff's own reduction
// gives it back exactly), in one strip.
std::string RgbaRow(const std::vector<Rgba>& row, uint16_t extra, int bits) {
    std::string pixels;
    for (const Rgba& p : row)
        for (int v : {p.r, p.g, p.b, p.a}) pixels += bits == 8 ? std::string(1, char(v)) : Le16(v * 257u);
    const uint32_t w = static_cast<uint32_t>(row.size()), pixels_at = 8, bits_at = pixels_at + pixels.size();
    const std::vector<Entry> entries = {
        {256, kLong, 1, w},     {257, kShort, 1, 1}, {258, kShort, 4, bits_at},
        {259, kShort, 1, 1},    {262, kShort, 1, 2}, {kStripOffsets, kLong, 1, pixels_at},
        {277, kShort, 1, 4},    {278, kShort, 1, 1}, {279, kLong, 1, static_cast<uint32_t>(pixels.size())},
        {338, kShort, 1, extra}};
    std::string s = std::string("II*\0", 4) + Le32(bits_at + 8) + pixels;
    for (int i = 0; i < 4; ++i) s += Le16(static_cast<unsigned>(bits));
    s += Le16(static_cast<unsigned>(entries.size()));
    for (const Entry& e : entries)
        s += Le16(e.tag) + Le16(e.type) + Le32(e.count) +
             (e.type == kShort && e.count == 1 ? Le16(e.value) + Le16(0) : Le32(e.value));
    return s + Le32(0);
}

}  // namespace

// Alpha 0 to 255 across a row, under colours that rounding through
// premultiplied samples would change: unassociated alpha comes out with the
// colours as stored, 8 and 16 bits; associated alpha with its colours
// divided by their alpha, as before.
TEST(TiffTest, AlphaComesOutWithTheColoursAsStored) {
    ASSERT_TRUE(Plugin::Get().dll);
    std::vector<Rgba> straight;
    for (int a = 0; a < 256; ++a)
        straight.push_back({(a * 7 + 13) & 255, 255 - (a * 3 & 127), (a * 91 + 200) & 255, a});
    for (const int bits : {8, 16}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        Decoded d;
        ASSERT_EQ(Try(RgbaRow(straight, 2, bits), &d), 0);
        ASSERT_EQ(d.bits(), 32);
        ASSERT_EQ(d.width(), 256);
        for (int x = 0; x < 256; ++x)
            EXPECT_EQ(d.At(x, 0), x == 0 ? kClear : straight[x]) << "unassociated, alpha " << x;
    }
    std::vector<Rgba> associated;
    for (const Rgba& c : straight) {
        auto times = [&c](int v) { return (v * c.a + 127) / 255; };
        associated.push_back({times(c.r), times(c.g), times(c.b), c.a});
    }
    Decoded d;
    ASSERT_EQ(Try(RgbaRow(associated, 1, 8), &d), 0);
    for (int x = 1; x < 256; ++x) {
        const Rgba& p = associated[x];
        auto divided = [&p](int v) { return std::min(255, (v * 255 + p.a / 2) / p.a); };
        EXPECT_EQ(d.At(x, 0), (Rgba{divided(p.r), divided(p.g), divided(p.b), p.a})) << "associated, alpha " << x;
    }
}
