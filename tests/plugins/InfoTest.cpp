// GetPictureInfo of a file reads the header from a head of the file that grows
// only while the header goes on: what it reports is what GetPicture delivers,
// a header longer than the first read is followed to its end, a long header
// that is cut or lies gives the answer the whole file gives, and a huge file
// costs no more than its head.
#include <cstring>

#include "Plugin.h"
#include "ReadCounter.h"
#include "rtl/Handles.h"

namespace {

std::string Le24(uint32_t v) { return Le16(v & 0xffff) + char(v >> 16); }

bool SameRecord(const PictureInfo& a, const PictureInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// GetPictureInfo of the bytes written to a file, and of the same bytes as
// memory (which the call has whole).
struct Both {
    int file = -100, memory = -100;
    PictureInfo from_file{}, from_memory{};
};
Both InfoBothWays(const std::string& path, const std::string& bytes) {
    Both b;
    WriteFile(path, bytes);
    b.file = InfoOfFile(path, 0, &b.from_file);
    Guarded g(bytes);
    b.memory = Plugin::Get().GetPictureInfo(g.data(), g.size(), 1, &b.from_memory);
    return b;
}

// Pictures whose header runs well past the first read of a file (64 KB), the
// part that decides the answer placed after the long part.
struct LongHeader {
    const char* what;
    std::string bytes;
    std::string decisive;  // found after the long part
    long width, height;
    int bits;
};

std::vector<LongHeader> LongHeaders() {
    // JPEG: five full APP2 blocks (an ICC profile in parts), then the EXIF
    // block that turns the picture a quarter.
    const std::string turned = WithOrientation(Data("quad.jpg"), 6, false);
    std::string app2;
    for (int i = 0; i < 5; ++i) app2 += "\xFF\xE2" + Be16(65535) + std::string(65533, char('a' + i));
    const std::string jpeg = turned.substr(0, 2) + app2 + turned.substr(2);

    // PNG: a 300 KB text chunk right after IHDR; the palette's transparency
    // (which makes the picture 32-bit) comes after it.
    const std::string palette = Data("quad-palette.png");
    const std::string text = "tEXt" + std::string("Comment\0", 8) + std::string(300000, 'x');
    const std::string png = palette.substr(0, 33) + Be32(static_cast<uint32_t>(text.size() - 4)) + text +
                            Be32(Crc32(text)) + palette.substr(33);

    // GIF: a 300 KB comment before the frame's transparent colour.
    const std::string transparent = Data("quad-transparent.gif");
    const size_t palette_end = 13 + 3 * (2u << (transparent[10] & 7));
    std::string comment = "\x21\xFE";
    for (int i = 0; i < 1200; ++i) comment += '\xFF' + std::string(255, 'c');
    comment += '\0';
    const std::string gif = transparent.substr(0, palette_end) + comment + transparent.substr(palette_end);

    // WebP: VP8X (no alpha flag), a 300 KB ICC chunk, then the lossless
    // bitstream, whose own header says it has alpha.
    const std::string still = Data("quad-alpha.webp");
    const std::string body = "WEBPVP8X" + Le32(10) + std::string("\x20\0\0\0", 4) + Le24(63) + Le24(31) + "ICCP" +
                             Le32(300000) + std::string(300000, 'p') + still.substr(12);
    const std::string webp = "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;

    return {{"jpeg", jpeg, "Exif", 32, 64, 24},
            {"png", png, "tRNS", 64, 32, 32},
            {"gif", gif, "\x21\xF9", 64, 32, 32},
            {"webp", webp, "VP8L", 64, 32, 32}};
}

// The files of a folder (and of its subfolders) with their folder-relative names.
void ListFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>* out) {
    ForEachEntry(folder, [&](const std::string& name, bool isDirectory) {
        if (isDirectory)
            ListFiles(folder + "\\" + name, prefix + name + "\\", out);
        else
            out->push_back(prefix + name);
    });
}

bool IsPictureName(const std::string& name) {
    for (const char* ext : {".jpg", ".png", ".gif", ".webp", ".bmp"})
        if (name.size() > std::strlen(ext) && name.compare(name.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return true;
    return false;
}

}  // namespace

TEST(InfoTest, ReportsTheSizeAndBitCountThatGetPictureDelivers) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> pictures;  // what, bytes
    std::vector<std::string> names;
    ListFiles(FromUnixPath(PLUGIN_TEST_DATA), "", &names);
    const size_t data_files = names.size();
    ListFiles(FromUnixPath(PLUGIN_SAMPLES), "", &names);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!IsPictureName(names[i])) continue;
        const std::string folder = FromUnixPath(i < data_files ? PLUGIN_TEST_DATA : PLUGIN_SAMPLES);
        pictures.push_back({names[i], ReadFile(folder + "\\" + names[i])});
    }
    ASSERT_GE(pictures.size(), 26u);  // the test pictures and the samples, BMP included
    for (const char* base : {"quad.jpg", "quad-progressive.jpg", "cmyk.jpg", "gray.jpg"})
        for (bool little : {true, false})
            for (int o = 1; o <= 8; ++o)
                pictures.push_back({std::string(base) + (little ? " II " : " MM ") + std::to_string(o),
                                    WithOrientation(Data(base), o, little)});
    for (const LongHeader& l : LongHeaders()) pictures.push_back({std::string("long ") + l.what, l.bytes});

    for (const auto& p : pictures) {
        SCOPED_TRACE(p.first);
        const std::string path = dir / "picture.bin";
        const Both info = InfoBothWays(path, p.second);
        const Decoded d = DecodeFile(path);
        EXPECT_EQ(info.file, d.result);
        EXPECT_EQ(info.memory, d.result);
        if (info.file != 0 || d.result != 0) {
            EXPECT_NE(p.first.find(".bmp"), std::string::npos) << "only the bitmap is not ours";
            EXPECT_EQ(d.result, 2);
            continue;
        }
        EXPECT_EQ(info.from_file.width, d.width());
        EXPECT_EQ(info.from_file.height, d.height());
        EXPECT_EQ(info.from_file.colorDepth, d.bits());
        EXPECT_TRUE(SameRecord(info.from_file, info.from_memory));
    }
}

TEST(InfoTest, ReportsTheDensityThatGetPictureDelivers) {
    // 72 dots an inch across, 144 down: a turned picture swaps them with its sides.
    std::string jpeg = Data("quad.jpg");
    ASSERT_EQ(jpeg.substr(6, 5), std::string("JFIF\0", 5));
    jpeg.replace(13, 5, std::string("\x01\x00\x48\x00\x90", 5));
    TempDir dir;
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const std::string path = dir / "picture.jpg";
        const Both info = InfoBothWays(path, WithOrientation(jpeg, o, false));
        const Decoded d = DecodeFile(path);
        ASSERT_EQ(info.file, 0);
        ASSERT_EQ(d.result, 0);
        const auto dpi = [](LONG perMeter) { return static_cast<WORD>((perMeter * 254 + 5000) / 10000); };
        EXPECT_EQ(info.from_file.x_density, dpi(d.header.biXPelsPerMeter));
        EXPECT_EQ(info.from_file.y_density, dpi(d.header.biYPelsPerMeter));
        EXPECT_EQ(info.from_file.x_density, o >= 5 ? 144 : 72);
        EXPECT_TRUE(SameRecord(info.from_file, info.from_memory));
    }
}

TEST(InfoTest, AHeaderLongerThanTheFirstReadIsFollowedToItsEnd) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    for (const LongHeader& l : LongHeaders()) {
        SCOPED_TRACE(l.what);
        ASSERT_GT(l.bytes.find(l.decisive, 4), size_t(256 * 1024));
        // At the start of a file and inside an archive.
        const std::string before(5000, 'z');
        WriteFile(dir / "archive.bin", before + l.bytes + std::string(100000, 'z'));
        for (long offset : {0L, 5000L}) {
            const std::string path = offset ? dir / "archive.bin" : dir / "long.bin";
            if (!offset) WriteFile(path, l.bytes);
            PictureInfo pi{};
            ASSERT_EQ(InfoOfFile(path, offset, &pi), 0) << offset;
            EXPECT_EQ(pi.width, l.width);
            EXPECT_EQ(pi.height, l.height);
            EXPECT_EQ(pi.colorDepth, l.bits);
        }
        const Decoded d = DecodeFile(dir / "long.bin");
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(d.width(), l.width);
        EXPECT_EQ(d.height(), l.height);
        EXPECT_EQ(d.bits(), l.bits);
    }
}

TEST(InfoTest, ACutOrDamagedLongHeaderGivesTheAnswerOfTheWholeFile) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    const std::string path = dir / "long.bin";
    for (const LongHeader& l : LongHeaders()) {
        const size_t n = l.bytes.size();
        const size_t decisive = l.bytes.find(l.decisive, 4);
        // Around each size the head takes, around the deciding part, and spread over the whole file.
        std::vector<size_t> cuts;
        for (size_t head = 32 * 1024; head < n; head *= 2)
            for (size_t c : {head - 1, head, head + 1}) cuts.push_back(c);
        for (size_t c = decisive - 10; c < decisive + 40; ++c) cuts.push_back(c);
        for (size_t k = 1; k < 32; ++k) cuts.push_back(n * k / 32);
        cuts.insert(cuts.end(), {n - 2, n - 1});
        const Both whole = InfoBothWays(path, l.bytes);
        ASSERT_EQ(whole.file, 0);
        for (size_t cut : cuts) {
            SCOPED_TRACE(std::string(l.what) + " cut at " + std::to_string(cut));
            const Both b = InfoBothWays(path, l.bytes.substr(0, cut));
            EXPECT_EQ(b.file, b.memory);
            EXPECT_TRUE(SameRecord(b.from_file, b.from_memory));
            // Without the deciding part the answer is not the whole file's
            // (an error, or for WebP the VP8X chunk's word alone); with the
            // header whole it is.
            if (cut < decisive) {
                EXPECT_FALSE(b.file == 0 && SameRecord(b.from_file, whole.from_file));
            }
            if (cut >= n - 2) {
                EXPECT_EQ(b.file, 0);
                EXPECT_TRUE(SameRecord(b.from_file, whole.from_file));
            }
        }
        // Bytes of the long part and of what follows it changed.
        for (size_t at :
             {size_t(2), size_t(4), size_t(5), size_t(8), size_t(12), size_t(16), size_t(33), size_t(36), decisive - 8,
              decisive - 4, decisive - 2, decisive - 1, decisive, decisive + 4, decisive + 8}) {
            for (char value : {'\0', '\x01', '\x7F', '\xFF'}) {
                SCOPED_TRACE(std::string(l.what) + " byte " + std::to_string(at) + " = " + std::to_string(value));
                std::string bytes = l.bytes;
                bytes[at] = value;
                const Both b = InfoBothWays(path, bytes);
                EXPECT_EQ(b.file, b.memory);
                EXPECT_TRUE(SameRecord(b.from_file, b.from_memory));
            }
        }
    }
}

TEST(InfoTest, HeadersThatClaimHugeLengthsOrNeverEndAreBrokenWithoutAHang) {
    ASSERT_TRUE(Plugin::Get().dll);
    const std::string jpeg = Data("quad.jpg"), png = Data("quad.png"), gif = Data("quad.gif");
    std::string app_blocks = "\xFF\xD8";  // 3 MB of APP2 blocks, no frame
    while (app_blocks.size() < 3000000) app_blocks += "\xFF\xE2" + Be16(65535) + std::string(65533, 'a');
    const std::string jpeg_past_end =  // a block that claims more than is left
        "\xFF\xD8\xFF\xE2" + Be16(65535) + std::string(65533, 'a') + "\xFF\xE3" + Be16(65535) + std::string(100, 'b');
    const std::string huge_chunk_body = "zzZz" + std::string(200000, 'q');  // claims 2^31 - 1 bytes
    const std::string png_huge = png.substr(0, 33) + Be32(0x7fffffff) + huge_chunk_body;
    std::string png_chain = png.substr(0, 33);  // 3 MB of text chunks, no pixels
    const std::string text = "tEXt" + std::string("Comment\0", 8) + std::string(65536, 't');
    while (png_chain.size() < 3000000)
        png_chain += Be32(static_cast<uint32_t>(text.size() - 4)) + text + Be32(Crc32(text));
    std::string gif_endless = gif.substr(0, 13 + 3 * (2u << (gif[10] & 7))) + "\x21\xFE";  // a comment that never ends
    while (gif_endless.size() < 3000000) gif_endless += '\xFF' + std::string(255, 'c');
    auto riff = [](const std::string& body) { return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body; };
    const std::string vp8x = "WEBPVP8X" + Le32(10) + std::string(4, '\0') + Le24(63) + Le24(31);
    const std::string webp_huge = riff(vp8x + "XYZW" + Le32(0x7ffffff0u) + std::string(200000, 'w'));
    // So large that libwebp's running total wraps round: it waits for the
    // chunk's end and, never getting there, answers from the VP8X chunk.
    const std::string webp_wraps = riff(vp8x + "XYZW" + Le32(0xfffffff0u) + std::string(200000, 'w'));
    std::string chunks;  // 3 MB of chunks the RIFF size covers, no bitstream
    while (chunks.size() < 3000000) chunks += "XYZW" + Le32(65536) + std::string(65536, 'w');
    const std::string webp_chain = riff(vp8x + chunks);

    struct Case {
        const char* what;
        std::string bytes;
        int info;  // GetPictureInfo's result
    } cases[] = {{"jpeg blocks", app_blocks, 3},
                 {"jpeg past end", jpeg_past_end, 3},
                 {"png huge chunk", png_huge, 3},
                 {"png chunk chain", png_chain, 3},
                 {"gif endless", gif_endless, 3},
                 {"webp huge chunk", webp_huge, 3},
                 {"webp chunk size wraps", webp_wraps, 0},
                 // libwebp answers from the VP8X chunk when the data ends before a bitstream.
                 {"webp chunk chain", webp_chain, 0}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Both b = InfoBothWays(dir / "lies.bin", c.bytes);
        EXPECT_EQ(b.file, c.info);
        EXPECT_EQ(b.memory, c.info);
        EXPECT_TRUE(SameRecord(b.from_file, b.from_memory));
        EXPECT_EQ(DecodeFile(dir / "lies.bin").result, 3);
    }
}

TEST(InfoTest, AHugeFileCostsOnlyItsHead) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    struct Case {
        const char* file;
        int bits;
    } cases[] = {{"quad.jpg", 24}, {"quad-palette.png", 32}, {"quad-transparent.gif", 32}, {"quad-alpha.webp", 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The picture and then nothing up to 3 GB: a sparse file, no disk
        // space, but far more than a 32-bit process could ever read in.
        const std::string path = dir / "huge.bin";
        WriteFile(path, std::string(1000, 'j') + Data(c.file));
        rtl::TFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        const HANDLE h = file.Get();
        LARGE_INTEGER end;
        end.QuadPart = 3LL << 30;
        ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(h));
        file.Reset();
        PictureInfo pi{};
        {
            const ReadCounter reads(Plugin::Get().dll);
            ASSERT_TRUE(reads.Hooked());
            const unsigned long long before = ReadCounter::Bytes();
            EXPECT_EQ(InfoOfFile(path, 1000, &pi), 0);
            // The head it reads grows while the header goes on: a few times 64 KB, never the file.
            EXPECT_GT(ReadCounter::Bytes() - before, 0u);
            EXPECT_LE(ReadCounter::Bytes() - before, 1u << 20);
        }
        EXPECT_EQ(pi.width, 64);
        EXPECT_EQ(pi.height, 32);
        EXPECT_EQ(pi.colorDepth, c.bits);
        // The picture itself needs all of the file.
        EXPECT_EQ(DecodeFile(path, 1000).result, 4);
        DeleteFileA(path.c_str());
    }
}

TEST(InfoTest, EveryCutOfEachTestPictureIsReadAlikeFromAFileAndFromMemory) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    for (const char* name :
         {"quad.jpg", "quad-progressive.jpg", "cmyk.jpg", "quad.png", "quad-palette.png", "quad.gif",
          "quad-transparent.gif", "quad.webp", "quad-lossy.webp", "quad-alpha.webp", "animated.webp", "animated.gif"}) {
        // A JPEG with an EXIF block, so that cuts fall inside one too.
        const std::string full = std::strstr(name, ".jpg") ? WithOrientation(Data(name), 6, true) : Data(name);
        for (size_t cut = 0; cut <= full.size(); ++cut) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            const Both b = InfoBothWays(dir / "cut.bin", full.substr(0, cut));
            ASSERT_EQ(b.file, b.memory);
            ASSERT_TRUE(SameRecord(b.from_file, b.from_memory));
        }
    }
}
