// Damaged and hostile files: every call ends with an error code or a valid
// picture, never a crash (which would end this program), a hang, a read past
// the data or a huge allocation.
#include "Plugin.h"

namespace {

const char* const kBases[] = {
    "quad.jpg",     "quad-progressive.jpg", "cmyk.jpg",     "quad.png",  "quad-interlaced.png", "quad-alpha.png",
    "quad.gif",     "quad-interlaced.gif",  "animated.gif", "quad.webp", "quad-lossy.webp",     "quad-alpha.webp",
    "animated.webp"};

}  // namespace

TEST(HostileTest, TruncatedFilesOfEachFormat) {
    ASSERT_TRUE(Plugin::Get().dll);
    for (const char* name : kBases) {
        const std::string full = Data(name);
        const size_t n = full.size();
        std::vector<size_t> cuts = {0, 1, 2, 3, 4, 6, 8, 11, 12, 13, 16, 20, 24, 30, 40, 60, 100};
        for (size_t k = 1; k < 8; ++k) cuts.push_back(n * k / 8);
        cuts.insert(cuts.end(), {n - 8, n - 4, n - 2});
        for (size_t cut : cuts) {
            if (cut >= n) continue;
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            const int r = Try(full.substr(0, cut));
            // Half a picture is broken data, not a picture with a grey half.
            // (A progressive one cut between two scans is whole, at a lower
            // quality: JpegCutInsideAScan tells them apart.)
            if (cut <= n / 2 && std::string(name) != "quad-progressive.jpg") {
                EXPECT_NE(r, 0);
            }
        }
        // Also through the file form.
        TempDir dir;
        WriteFile(dir / "cut.bin", full.substr(0, n / 2));
        EXPECT_EQ(DecodeFile(dir / "cut.bin").result, 3) << name;
    }
}

namespace {

// Where each scan's data begins (after its header) and ends (at the next marker).
std::vector<std::pair<size_t, size_t>> Scans(const std::string& j) {
    std::vector<std::pair<size_t, size_t>> scans;
    for (size_t i = 2; i + 4 <= j.size(); ++i) {
        if (static_cast<unsigned char>(j[i]) != 0xFF || static_cast<unsigned char>(j[i + 1]) != 0xDA) continue;
        const size_t begin = i + 2 + (static_cast<unsigned char>(j[i + 2]) << 8 | static_cast<unsigned char>(j[i + 3]));
        size_t end = begin;
        while (end + 1 < j.size()) {
            const unsigned char a = j[end], b = j[end + 1];
            if (a == 0xFF && b != 0 && (b < 0xD0 || b > 0xD7)) break;
            ++end;
        }
        scans.push_back({begin, end});
        i = end - 1;
    }
    return scans;
}

}  // namespace

TEST(HostileTest, JpegCutInsideAScanIsBrokenButAMissingEndMarkerIsNot) {
    ASSERT_TRUE(Plugin::Get().dll);
    for (const char* name : {"noise.jpg", "noise-progressive.jpg"}) {
        SCOPED_TRACE(name);
        const std::string full = Data(name);
        const Decoded whole = DecodeMemory(full);
        ASSERT_EQ(whole.result, 0);
        ASSERT_EQ(full.substr(full.size() - 2), "\xFF\xD9");
        // Without its end marker the picture is the same.
        const Decoded no_end = DecodeMemory(full.substr(0, full.size() - 2));
        ASSERT_EQ(no_end.result, 0);
        EXPECT_EQ(no_end.pixels, whole.pixels);
        // Cut halfway through the first scan: broken.
        const auto scans = Scans(full);
        ASSERT_GE(scans.size(), 1u);
        const size_t middle = (scans[0].first + scans[0].second) / 2;
        EXPECT_EQ(DecodeMemory(full.substr(0, middle)).result, 3);
        // So is a cut early in the last scan.
        const auto& last = scans.back();
        EXPECT_EQ(DecodeMemory(full.substr(0, last.first + (last.second - last.first) / 4)).result, 3);
        if (scans.size() > 1) {
            // Cut between two scans: the earlier scans make a whole picture.
            const Decoded coarse = DecodeMemory(full.substr(0, scans[1].first - 10));
            EXPECT_EQ(coarse.result, 0);
            EXPECT_EQ(coarse.width(), 96);
        }
    }
}

TEST(HostileTest, CorruptedBytesOfEachFormat) {
    ASSERT_TRUE(Plugin::Get().dll);
    std::mt19937 random(20240601);
    for (const char* name : kBases) {
        SCOPED_TRACE(name);
        // Headers hold the sizes and tables: hit them more often.
        TryCorrupted(Data(name), random, 0, 64);
    }
}

TEST(HostileTest, AbsurdDimensionsFailWithNoMemory) {
    ASSERT_TRUE(Plugin::Get().dll);
    // JPEG: the frame header says 65500 x 65500.
    std::string jpeg = Data("quad.jpg");
    const size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpeg.replace(sof + 5, 4, "\xFF\xDC\xFF\xDC");

    // PNG: 100000 x 100000 (under libpng's own limit of a million), checksum fixed.
    std::string png = Data("quad.png");
    png.replace(16, 8, Be32(100000) + Be32(100000));
    png.replace(29, 4, Be32(Crc32(png.substr(12, 17))));
    // PNG: libpng's largest, a million by a million.
    std::string tall = Data("quad.png");
    tall.replace(16, 8, Be32(1000000) + Be32(1000000));
    tall.replace(29, 4, Be32(Crc32(tall.substr(12, 17))));

    // GIF: screen and frame 65535 x 65535.
    std::string gif = Data("quad.gif");
    gif.replace(6, 4, "\xFF\xFF\xFF\xFF");
    const size_t desc = gif.find(',');  // the image separator follows the palette
    ASSERT_NE(desc, std::string::npos);
    gif.replace(desc + 5, 4, "\xFF\xFF\xFF\xFF");

    // WebP lossless: 16384 x 16384 in the bitstream header.
    std::string webp = Data("quad.webp");
    ASSERT_EQ(webp.substr(12, 4), "VP8L");
    webp[21] = '\xFF';
    webp[22] = '\xFF';
    webp[23] = '\xFF';
    webp[24] = static_cast<char>((webp[24] & 0xF0) | 0x0F);
    // Animated WebP: a canvas of 30000 x 30000 (29999 = 0x752F).
    std::string anim = Data("animated.webp");
    ASSERT_EQ(anim.substr(12, 4), "VP8X");
    anim.replace(24, 6, std::string("\x2F\x75\0\x2F\x75\0", 6));

    struct Case {
        const char* what;
        std::string bytes;
        long width, height;
    } cases[] = {{"jpeg", jpeg, 65500, 65500}, {"png", png, 100000, 100000}, {"largest png", tall, 1000000, 1000000},
                 {"gif", gif, 65535, 65535},   {"webp", webp, 16384, 16384}, {"animated webp", anim, 30000, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectReportedAndRefused(c.bytes, c.width, c.height);
    }
}
