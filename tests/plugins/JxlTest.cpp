// JPEG XL through the plug-in: every kind of picture that the native encoder
// makes (jxl/make.sh, run by ctest before these tests) comes out as the native
// decoder shows it; the header is found however far into a container it lies;
// damaged and hostile files end in an error code.
#include <cstdlib>
#include <cstring>

#include "Native.h"
#include "Plugin.h"

namespace {

std::string JxlPath(const std::string& name) { return FromUnixPath(JXL_TEST_DATA) + "\\" + name; }

Native JxlNative(const std::string& name) { return ReadNativeFile(JxlPath(name + ".rgba")); }

// A codestream's first bytes written bit by bit, least significant first, as
// the format reads them.
class Bits {
public:
    void Put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++n_) {
            if (n_ % 8 == 0) s_ += '\0';
            if (value >> i & 1) s_.back() = static_cast<char>(s_.back() | 1 << (n_ % 8));
        }
    }
    // A size of the header's form: a selector of four ranges, then the size less one.
    void PutSize(uint32_t size) {
        const int widths[] = {9, 13, 18, 30};
        int k = 0;
        while (k < 3 && size - 1 >= (uint32_t(1) << widths[k])) ++k;
        Put(static_cast<uint32_t>(k), 2);
        Put(size - 1, widths[k]);
    }
    const std::string& bytes() const { return s_; }

private:
    std::string s_;
    int n_ = 0;
};

// The header of a codestream claiming width x height, its other fields all
// default (8-bit sRGB), and then no frame: only zeros.
std::string Claiming(uint32_t width, uint32_t height) {
    Bits b;
    b.Put(0, 1);  // not a small size
    b.PutSize(height);
    b.Put(0, 3);  // no aspect ratio: the width follows
    b.PutSize(width);
    b.Put(1, 1);  // all metadata default
    return "\xFF\x0A" + b.bytes() + std::string(64, '\0');
}

// An ISO box: its size, its type, its payload.
std::string Box(const char* type, const std::string& payload) {
    return Be32(static_cast<uint32_t>(payload.size() + 8)) + type + payload;
}

// A codestream in the container, after a box of filler bytes.
std::string InContainer(const std::string& codestream, size_t filler) {
    return Box("JXL ", "\r\n\x87\n") + Box("ftyp", std::string("jxl \0\0\0\0jxl ", 12)) +
           Box("xml ", std::string(filler, ' ')) + Box("jxlc", codestream);
}

// Records the calls as Record does and says stop at the last, the whole picture.
int __stdcall StopAtTheEnd(int num, int denom, long data) {
    reinterpret_cast<Calls*>(data)->seen.push_back({num, denom});
    return num >= denom ? 1 : 0;
}

}  // namespace

TEST(JxlTest, EachKindOfPictureComesOutAsTheNativeDecoderShowsIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    // Lossless pictures come out as djxl's to the bit. In lossy ones the two
    // builds of the decoder (its native AVX2 code, our SSE4 code) may round
    // floats a little differently, and so may its two versions (Debian 12's
    // djxl, our newer decoder): a kept JPEG's pixels, which neither makes
    // exactly as libjpeg does, 1 apart at most; a lossy P3 one (XYB rendered
    // into P3, then brought to sRGB) 8 apart in 1 % of its pixels. The P3
    // ones pass through two colour engines (Little CMS's 8-bit TIFF tool and
    // our own loop). Deeper
    // pictures come to 8 bits by the decoder's rounding here, by ImageMagick's
    // from 16 bits there.
    struct Case {
        const char* name;
        int bits;
        int tol;
    } cases[] = {
        {"lossless", 24, 0},     {"lossy", 24, 1},        {"lossless-wide", 24, 0}, {"lossy-wide", 24, 1},
        {"one-pixel", 24, 0},    {"rgb16", 24, 1},        {"rgb16-lossy", 24, 1},   {"float", 24, 1},
        {"grey", 24, 0},         {"grey-lossy", 24, 1},   {"alpha", 32, 0},         {"alpha-lossy", 32, 1},
        {"grey-alpha", 32, 0},   {"p3", 24, 2},           {"p3-lossy", 24, 8},      {"p3-icc", 24, 2},
        {"jpeg", 24, 1},         {"animation", 32, 0},    {"orientation1", 24, 1},  {"orientation2", 24, 1},
        {"orientation3", 24, 1}, {"orientation4", 24, 1}, {"orientation5", 24, 1},  {"orientation6", 24, 1},
        {"orientation7", 24, 1}, {"orientation8", 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAsNative(JxlPath(std::string(c.name) + ".jxl"), JxlNative(c.name), c.bits, c.tol, 0);
    }
}

TEST(JxlTest, TheHeaderIsFoundFarIntoAContainer) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    const std::string codestream = ReadFile(JxlPath("lossless.jxl"));
    ASSERT_EQ(codestream.substr(0, 2), "\xFF\x0A");
    const Native native = JxlNative("lossless");
    // The codestream after 200 KB of other boxes: past the first heads that
    // GetPictureInfo reads of a file.
    for (size_t filler : {size_t(0), size_t(100), size_t(200000)}) {
        SCOPED_TRACE(filler);
        const std::string bytes = InContainer(codestream, filler);
        const std::string path = dir / "boxed.jxl";
        WriteFile(path, bytes);
        PictureInfo pi{};
        ASSERT_EQ(InfoOfFile(path, 0, &pi), 0);
        EXPECT_EQ(pi.width, native.width);
        EXPECT_EQ(pi.height, native.height);
        EXPECT_EQ(pi.colorDepth, 24);
        const Decoded d = DecodeFile(path);
        ASSERT_EQ(d.result, 0);
        EXPECT_TRUE(SamePixelsAs(d, native, 0, 0));
        EXPECT_EQ(Plugin::Get().IsSupported(const_cast<char*>(path.c_str()),
                                            static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(bytes.data()))),
                  1);
    }
}

TEST(JxlTest, InfoOfACutFileIsTheAnswerOfTheSameBytesInMemory) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    for (const char* name : {"lossless", "orientation6", "animation"}) {
        const std::string full = ReadFile(JxlPath(std::string(name) + ".jxl"));
        PictureInfo whole{};
        ASSERT_EQ(InfoOfMemory(full, &whole), 0);
        for (size_t cut = 0; cut <= full.size(); cut += cut < 200 ? 1 : 97) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            const std::string bytes = full.substr(0, cut);
            WriteFile(dir / "cut.jxl", bytes);
            PictureInfo a{}, b{};
            const int rf = InfoOfFile(dir / "cut.jxl", 0, &a), rm = InfoOfMemory(bytes, &b);
            ASSERT_EQ(rf, rm);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0);
            // A head either holds the whole header, and then the answer is
            // the whole file's, or it is broken; one shorter than the
            // signature (a codestream's 2 bytes, a container's 12) is not ours.
            const size_t signature = full[0] == '\xFF' ? 2 : 12;
            if (rf == 0)
                EXPECT_EQ(std::memcmp(&a, &whole, sizeof a), 0);
            else
                EXPECT_EQ(rf, cut < signature ? 2 : 3);
        }
    }
}

TEST(JxlTest, HostileHeadersEndInAnErrorCodeBeforeAnythingThatSizeIsMade) {
    ASSERT_TRUE(Plugin::Get().dll);
    struct Case {
        const char* what;
        std::string bytes;
        int info, picture;
    } cases[] = {
        {"65536 x 65536", Claiming(65536, 65536), 4, 4},
        {"2^30 x 2^30", Claiming(1u << 30, 1u << 30), 4, 4},
        {"2^30 x 1", Claiming(1u << 30, 1), 4, 4},
        {"8192 x 8192, over what a 32-bit decoder can hold", Claiming(8192, 8192), 4, 4},
        {"2048 x 2048 and no frame", Claiming(2048, 2048), 0, 3},
        {"the signature alone", "\xFF\x0A", 3, 3},
        {"a container without a codestream", Box("JXL ", "\r\n\x87\n") + Box("ftyp", "jxl "), 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureInfo pi{};
        EXPECT_EQ(InfoOfMemory(c.bytes, &pi), c.info);
        EXPECT_EQ(Try(c.bytes), c.picture);
    }
}

TEST(JxlTest, ATruncatedFileEndsInAnErrorCodeOrItsWholePicture) {
    ASSERT_TRUE(Plugin::Get().dll);
    // The first frame of the animation ends before half of its file.
    struct Case {
        const char* name;
        bool all_needed;
    } cases[] = {{"lossless", true},   {"lossy-wide", true}, {"alpha", true},
                 {"animation", false}, {"jpeg", true},       {"orientation6", true}};
    for (const Case& c : cases) {
        const std::string name = c.name;
        const std::string full = ReadFile(JxlPath(name + ".jxl"));
        Decoded whole;
        ASSERT_EQ(Try(full, &whole), 0);
        const size_t n = full.size();
        std::vector<size_t> cuts = {0, 1, 2, 3, 4, 8, 12, 16, 20, 40, 100};
        for (size_t k = 1; k < 8; ++k) cuts.push_back(n * k / 8);
        cuts.insert(cuts.end(), {n - 100, n - 10, n - 1});
        for (size_t cut : cuts) {
            if (cut >= n) continue;
            SCOPED_TRACE(name + " cut at " + std::to_string(cut));
            // Boxes after the codestream (EXIF, an animation's later frames)
            // may be cut without harm; the first frame's pixels may not.
            Decoded d;
            const int r = Try(full.substr(0, cut), &d);
            if (c.all_needed ? cut < n / 2 : cut < 40) {
                EXPECT_NE(r, 0);
            }
            if (r == 0) {
                EXPECT_EQ(d.pixels, whole.pixels);
            }
        }
    }
}

TEST(JxlTest, CorruptedBytesEndInAnErrorCodeOrAPicture) {
    ASSERT_TRUE(Plugin::Get().dll);
    std::mt19937 random(20261230);
    for (const char* name : {"lossless", "lossy", "alpha", "animation", "jpeg", "p3", "orientation6"}) {
        SCOPED_TRACE(name);
        // The headers (sizes, table of contents) are in the first bytes.
        TryCorrupted(ReadFile(JxlPath(std::string(name) + ".jxl")), random, 0, 64);
    }
}

TEST(JxlTest, ProgressRunsToTheEndAndTheHostMayStopIt) {
    ASSERT_TRUE(Plugin::Get().dll);
    // The rows are reported as the decoder's threads finish them: how many
    // reports a decode makes depends on their pace, but the first call is 0,
    // the last the total, and one comes between.
    const std::string bytes = ReadFile(JxlPath("lossless-wide.jxl"));
    Calls all;
    ASSERT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&all)).result, 0);
    ASSERT_GE(all.seen.size(), 3u);
    EXPECT_EQ(all.seen.front().first, 0);
    EXPECT_EQ(all.seen.back().first, all.seen.back().second);
    for (size_t i = 1; i < all.seen.size(); ++i) EXPECT_GE(all.seen[i].first, all.seen[i - 1].first);
    for (int at : {0, 1}) {
        Calls some;
        some.abort_at = at;
        EXPECT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&some)).result, 1) << "stop at " << at;
        EXPECT_EQ(some.seen.size(), static_cast<size_t>(at) + 1) << "no call after the stop";
    }
    Calls at_end;
    EXPECT_EQ(DecodeMemory(bytes, StopAtTheEnd, reinterpret_cast<long>(&at_end)).result, 1);
    ASSERT_FALSE(at_end.seen.empty());
    EXPECT_EQ(at_end.seen.back().first, at_end.seen.back().second);
}
