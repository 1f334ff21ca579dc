// A reduced JPEG decoded with its Huffman codes spread over threads: the
// same picture as libjpeg's own reduced decode, for every layout the threads
// take, and libjpeg's very answer for data that depart from the plain form.
#include <windows.h>

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <jpeglib.h>

#include "JpegEncoder.h"
#include "Plugin.h"
#include "Synthetic.h"
#include "Threads.h"

namespace parallel_jpeg {

struct Layout {
    int h, v;        // the luma's sampling (chroma 1 x 1); grey when h is 0
    int restart;     // MCUs between restart markers, 0 for none
    bool one_table;  // every component coded with the luma's tables
};

// The layout's settings over libjpeg's defaults.
void Adjust(jpeg_compress_struct* c, const void* context) {
    const Layout& l = *static_cast<const Layout*>(context);
    if (l.h == 0) {
        jpeg_set_colorspace(c, JCS_GRAYSCALE);
    } else {
        c->comp_info[0].h_samp_factor = l.h;
        c->comp_info[0].v_samp_factor = l.v;
    }
    if (l.one_table)
        for (int i = 1; i < c->num_components; ++i)
            c->comp_info[i].dc_tbl_no = c->comp_info[i].ac_tbl_no = c->comp_info[i].quant_tbl_no = 0;
    c->restart_interval = static_cast<unsigned>(l.restart);
}

// The RGB picture as a sequential JPEG of the given layout, quality 90.
std::string Encode(const std::vector<uint8_t>& rgb, long w, long h, const Layout& l) {
    return jpegencoder::Encode(rgb.data(), w, h, 3, 90, nullptr, 0, Adjust, &l);
}

struct Reader {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    jmp_buf jump;
};

[[noreturn]] void Broken(j_common_ptr c) { longjmp(reinterpret_cast<Reader*>(c)->jump, 1); }
void Quiet(j_common_ptr, int) {}

// libjpeg's own decode at eighths/8, warnings passed over as the plug-in
// passes them over: BGR rows, top first; empty when it gives up.
std::vector<uint8_t> LibJpeg(const std::string& jpeg, unsigned eighths, long* w, long* h) {
    Reader r;
    r.c.err = jpeg_std_error(&r.err);
    r.err.error_exit = Broken;
    r.err.emit_message = Quiet;
    std::vector<uint8_t>* rows = new std::vector<uint8_t>();
    if (setjmp(r.jump)) {
        jpeg_destroy_decompress(&r.c);
        delete rows;
        return {};
    }
    jpeg_create_decompress(&r.c);
    jpeg_mem_src(&r.c, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&r.c, TRUE);
    r.c.scale_num = eighths;
    r.c.scale_denom = 8;
    r.c.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&r.c);
    *w = r.c.output_width;
    *h = r.c.output_height;
    rows->resize(static_cast<size_t>(*w) * *h * 3);
    while (r.c.output_scanline < r.c.output_height) {
        JSAMPROW row = rows->data() + static_cast<size_t>(r.c.output_scanline) * *w * 3;
        jpeg_read_scanlines(&r.c, &row, 1);
    }
    jpeg_finish_decompress(&r.c);
    jpeg_destroy_decompress(&r.c);
    std::vector<uint8_t> out = std::move(*rows);
    delete rows;
    return out;
}

// The decoded picture's BGR rows, top first.
std::vector<uint8_t> Rows(const Decoded& d) {
    std::vector<uint8_t> out;
    for (long y = 0; y < d.height(); ++y)
        for (long x = 0; x < d.width(); ++x) {
            const Rgba c = d.At(x, y);
            out.push_back(static_cast<uint8_t>(c.b));
            out.push_back(static_cast<uint8_t>(c.g));
            out.push_back(static_cast<uint8_t>(c.r));
        }
    return out;
}

struct Difference {
    double mad, psnr;
};
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double absolute = 0, squared = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = int(a[i]) - int(b[i]);
        absolute += std::abs(d);
        squared += d * d;
    }
    const double n = static_cast<double>(a.size());
    return {absolute / n, squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / squared)};
}

// A panel that a w x h picture is reduced to 1/4 for: a quarter covers three
// times its fitted size, an eighth does not.
constexpr long kPanelW = 100, kPanelH = 80;

// The offset of the first byte of the first scan's data.
size_t ScanStart(const std::string& jpeg) {
    const size_t sos = jpeg.find("\xFF\xDA");
    return sos + 2 + (static_cast<uint8_t>(jpeg[sos + 2]) << 8 | static_cast<uint8_t>(jpeg[sos + 3]));
}

// The position of the n-th restart marker in the scan (npos when fewer).
size_t Restart(const std::string& jpeg, int n) {
    for (size_t at = ScanStart(jpeg); (at = jpeg.find('\xFF', at)) != std::string::npos; ++at) {
        const uint8_t code = static_cast<uint8_t>(jpeg[at + 1]);
        if (code >= 0xD0 && code <= 0xD7 && n-- == 0) return at;
    }
    return std::string::npos;
}

// Record, noting a call on another thread than reporting_thread.
DWORD reporting_thread;
bool reported_elsewhere;
int __stdcall RecordWhere(int num, int denom, long data) {
    if (GetCurrentThreadId() != reporting_thread) reported_elsewhere = true;
    return Record(num, denom, data);
}

// The plug-in loaded by a host of its own (not the one the other cases keep).
struct OwnHost {
    HMODULE dll = LoadLibraryA(Path().c_str());
    static std::string Path() { return BuildFolder() + "\\out\\ifnorva.spi"; }
    ~OwnHost() {
        if (dll) FreeLibrary(dll);
    }
    Decoded Scaled(const std::string& jpeg) const {
        typedef int(__stdcall * Fn)(LPSTR, long, unsigned, HLOCAL*, HLOCAL*, ProgressCallback, long, long, long);
        const Fn scaled = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "GetPictureScaled")));
        Decoded d;
        HLOCAL info = nullptr, bits = nullptr;
        if (!scaled) return d;
        d.result = scaled(const_cast<char*>(jpeg.data()), static_cast<long>(jpeg.size()), 1, &info, &bits, nullptr, 0,
                          kPanelW, kPanelH);
        if (d.result == 0) TakeBlocks(info, bits, &d, false);
        return d;
    }
};

}  // namespace parallel_jpeg

using namespace parallel_jpeg;

// Photos of each layout, large enough for their scan to be split among
// threads, of sides no multiple of an MCU: the reduced picture is libjpeg's
// reduced picture within the quality asked of any reduced view, and the
// panel's view of it as today's (the whole picture reduced by the host).
TEST(ParallelJpegTest, EveryLayoutComesAsLibjpegsOwnReducedDecode) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const long w = 1203, h = 917;
    const std::vector<uint8_t> photo = synthetic::Photo(w, h, 3);
    const struct Case {
        const char* name;
        Layout layout;
    } cases[] = {
        {"4:2:0", {2, 2, 0, false}},
        {"4:2:2", {2, 1, 0, false}},
        {"4:4:4", {1, 1, 0, false}},
        {"4:4:0", {1, 2, 0, false}},
        {"grey", {0, 0, 0, false}},
        {"4:2:0, restarts", {2, 2, 5, false}},
        {"4:4:4, restarts", {1, 1, 64, false}},
        {"grey, restarts", {0, 0, 150, false}},
        {"4:2:0, a restart every MCU", {2, 2, 1, false}},
        {"4:2:0, a restart interval longer than the scan", {2, 2, 65535, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpeg = Encode(photo, w, h, c.layout);
        ASSERT_GT(jpeg.size(), 200000u) << "a scan long enough for several threads";
        long lw = 0, lh = 0;
        const std::vector<uint8_t> expected = LibJpeg(jpeg, 2, &lw, &lh);
        const Decoded d = DecodeScaled(jpeg, 1, kPanelW, kPanelH);
        ASSERT_EQ(d.result, 0);
        ASSERT_EQ(d.width(), lw);
        ASSERT_EQ(d.height(), lh);
        const std::vector<uint8_t> got = Rows(d);
        // libjpeg keeps each block's lowest frequencies, the threads' decode
        // takes each pixel's box average: never byte for byte the same.
        EXPECT_NE(got, expected) << "decoded by libjpeg, not by the threads";
        const Difference diff = Compare(got, expected);
        std::printf("%s: against libjpeg at 1/4 MAD %.3f, PSNR %.2f dB\n", c.name, diff.mad, diff.psnr);
        EXPECT_LE(diff.mad, 2.0);
        EXPECT_GE(diff.psnr, 38.0);
        // Grey comes grey.
        if (c.layout.h == 0)
            for (long y = 0; y < d.height(); y += 37)
                for (long x = 0; x < d.width(); x += 41) {
                    const Rgba p = d.At(x, y);
                    ASSERT_TRUE(p.r == p.g && p.g == p.b) << x << "," << y;
                }
    }
}

// A file gives the same pixels as the same bytes in memory, and every EXIF
// orientation turns the very pixels of the upright picture.
TEST(ParallelJpegTest, FileAndMemoryAndEveryOrientationGiveTheSamePixels) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const long w = 1001, h = 777;
    const std::string jpeg = Encode(synthetic::Photo(w, h, 5), w, h, {2, 2, 0, false});
    const Decoded upright = DecodeScaled(jpeg, 1, kPanelW, kPanelH);
    ASSERT_EQ(upright.result, 0);
    const long uw = upright.width(), uh = upright.height();
    TempDir dir;
    WriteFile(dir / "photo.jpg", jpeg);
    const Decoded file = DecodeScaled(dir / "photo.jpg", 0, kPanelW, kPanelH);
    ASSERT_EQ(file.result, 0);
    EXPECT_EQ(file.pixels, upright.pixels);
    for (int o = 2; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const bool turned = o >= 5;
        const Decoded d =
            DecodeScaled(WithOrientation(jpeg, o, true), 1, turned ? kPanelH : kPanelW, turned ? kPanelW : kPanelH);
        ASSERT_EQ(d.result, 0);
        ASSERT_EQ(d.width(), turned ? uh : uw);
        ASSERT_EQ(d.height(), turned ? uw : uh);
        // Where the stored pixel (x, y) shows.
        for (long y = 0; y < uh; y += 7)
            for (long x = 0; x < uw; x += 5) {
                long sx = x, sy = y;
                switch (o) {
                case 2:
                    sx = uw - 1 - x;
                    break;
                case 3:
                    sx = uw - 1 - x, sy = uh - 1 - y;
                    break;
                case 4:
                    sy = uh - 1 - y;
                    break;
                case 5:
                    sx = y, sy = x;
                    break;
                case 6:
                    sx = uh - 1 - y, sy = x;
                    break;
                case 7:
                    sx = uh - 1 - y, sy = uw - 1 - x;
                    break;
                case 8:
                    sx = y, sy = uw - 1 - x;
                    break;
                }
                ASSERT_EQ(d.At(sx, sy), upright.At(x, y)) << "stored pixel " << x << "," << y;
            }
    }
}

// Data that depart from the plain form are decoded as libjpeg decodes them,
// byte for byte, or refused as it refuses them.
TEST(ParallelJpegTest, BrokenDataGetLibjpegsOwnAnswer) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const long w = 1203, h = 917;
    const std::vector<uint8_t> photo = synthetic::Photo(w, h, 9);
    const std::string plain = Encode(photo, w, h, {2, 2, 0, false});
    const std::string restarts = Encode(photo, w, h, {2, 2, 8, false});
    const size_t middle = ScanStart(plain) + (plain.size() - ScanStart(plain)) / 2;
    // Ones where a code is due: no Huffman code is all ones.
    std::string bad_code = plain;
    bad_code.replace(middle, 6, std::string("\xFF\x00\xFF\x00\xFF\x00", 6));
    std::string missing = restarts;
    missing.erase(Restart(restarts, 40), 2);
    std::string misnumbered = restarts;
    misnumbered[Restart(restarts, 41) + 1] = static_cast<char>(0xD0 + (41 + 3) % 8);
    std::string moved = restarts;  // a marker a few bytes late
    const size_t at = Restart(restarts, 42);
    moved.insert(at + 2 + 5, moved.substr(at, 2));
    moved.erase(at, 2);
    // The frame's height (after its marker, length and precision) 64 rows more
    // than the scan holds.
    std::string taller = plain;
    const size_t sof = taller.find("\xFF\xC0") + 5;
    const unsigned rows = (static_cast<uint8_t>(taller[sof]) << 8 | static_cast<uint8_t>(taller[sof + 1])) + 64;
    taller[sof] = static_cast<char>(rows >> 8);
    taller[sof + 1] = static_cast<char>(rows & 0xff);
    std::string no_end = plain;
    no_end.resize(plain.size() - 2);
    const struct Case {
        const char* name;
        std::string jpeg;
        int result;  // of a refused one
    } cases[] = {
        {"cut in the middle of the scan", plain.substr(0, middle), 3},
        {"cut in the middle of a restart interval", restarts.substr(0, middle), 3},
        {"a broken code in the middle", bad_code, 0},
        {"a restart marker missing", missing, 0},
        {"a restart marker of the wrong number", misnumbered, 0},
        {"a restart marker in the wrong place", moved, 0},
        {"no end marker", no_end, 0},
        {"a frame taller than its scan", taller, 0},
        {"the end marker in the middle of the scan", plain.substr(0, middle) + "\xFF\xD9", 0},
        {"bytes after the last MCU", plain.substr(0, plain.size() - 2) + std::string(64, '\x55') + "\xFF\xD9", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodeScaled(c.jpeg, 1, kPanelW, kPanelH);
        if (c.result) {
            EXPECT_EQ(d.result, c.result);
            continue;
        }
        long lw = 0, lh = 0;
        const std::vector<uint8_t> expected = LibJpeg(c.jpeg, 2, &lw, &lh);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(d.result, 0);
        ASSERT_EQ(d.width(), lw);
        ASSERT_EQ(d.height(), lh);
        EXPECT_EQ(Rows(d), expected);
    }
}

// A flat picture whose three components share one table codes every block
// alike (6 bits, 18 an MCU): a thread that starts two thirds of the bytes
// into the cycle takes a chroma block for a luma one, and its MCUs never fall
// into step with the right ones. Of this one's 135,675 bytes in four parts
// the second begins so. The picture still comes right.
TEST(ParallelJpegTest, AScanWhoseThreadsNeverFallIntoStepStillDecodes) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const long w = 2400, h = 1608;
    const std::vector<uint8_t> grey(static_cast<size_t>(w) * h * 3, 128);
    const std::string jpeg = Encode(grey, w, h, {1, 1, 0, true});
    ASSERT_GT(jpeg.size(), 100000u);
    const Decoded d = DecodeScaled(jpeg, 1, kPanelW, kPanelH);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.width(), w / 4);
    ASSERT_EQ(d.height(), h / 4);
    for (long y = 0; y < d.height(); y += 13)
        for (long x = 0; x < d.width(); x += 17) ASSERT_EQ(d.At(x, y), (Rgba{128, 128, 128, 255})) << x << "," << y;
}

// The host's progress callback hears from the threads' decode as from any
// other, on its own thread, its numbers growing to the whole; told to stop
// midway, the decode stops there.
TEST(ParallelJpegTest, TheHostHearsOfProgressAndMayStopMidway) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const long w = 1203, h = 917;
    const std::vector<uint8_t> photo = synthetic::Photo(w, h, 4);
    for (const Layout& layout : {Layout{2, 2, 0, false}, Layout{2, 2, 4, false}}) {
        SCOPED_TRACE(layout.restart ? "restarts" : "no restarts");
        const std::string jpeg = Encode(photo, w, h, layout);
        Calls all;
        reporting_thread = GetCurrentThreadId();
        reported_elsewhere = false;
        const Decoded d = DecodeScaled(jpeg, 1, kPanelW, kPanelH, RecordWhere, reinterpret_cast<long>(&all));
        ASSERT_EQ(d.result, 0);
        EXPECT_FALSE(reported_elsewhere) << "a report came from another thread";
        ASSERT_GE(all.seen.size(), 4u) << "reports along the way, not only at the start and the end";
        for (size_t i = 1; i < all.seen.size(); ++i) EXPECT_GE(all.seen[i].first, all.seen[i - 1].first);
        EXPECT_EQ(all.seen.back().first, all.seen.back().second);
        // How many pieces end between two reports depends on the machine's
        // timing; the report after the first is there on any machine.
        Calls stopped;
        stopped.abort_at = 1;
        EXPECT_EQ(DecodeScaled(jpeg, 1, kPanelW, kPanelH, Record, reinterpret_cast<long>(&stopped)).result, 1);
        EXPECT_EQ(stopped.seen.size(), 2u) << "no report after the one that said stop";
    }
}

// A host may unload the plug-in as soon as a decode returns, while the
// threads the decode kept wait for the next one: the plug-in stays loaded
// under them until each has ended by itself, and a host that loads it again,
// before or after, decodes the same picture. Code unloaded under a waiting
// thread would crash the process as the thread woke.
TEST(ParallelJpegTest, AHostMayUnloadThePluginRightAfterADecode) {
    const long w = 1203, h = 917;
    const std::string jpeg = Encode(synthetic::Photo(w, h, 6), w, h, {2, 2, 0, false});
    std::vector<uint8_t> expected;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "loaded anew" : "loaded first");
        const std::vector<DWORD> before = Threads();
        std::vector<Decoded> decoded;
        {
            OwnHost host;
            ASSERT_TRUE(host.dll);
            decoded.push_back(host.Scaled(jpeg));
        }
        {
            // Loaded again while the kept threads wait.
            OwnHost host;
            ASSERT_TRUE(host.dll);
            decoded.push_back(host.Scaled(jpeg));
        }
        if (expected.empty()) expected = decoded[0].pixels;
        for (const Decoded& d : decoded) {
            ASSERT_EQ(d.result, 0);
            EXPECT_EQ(d.pixels, expected);
        }
        std::vector<HANDLE> kept;
        for (DWORD id : Threads())
            if (std::find(before.begin(), before.end(), id) == before.end())
                if (HANDLE t = OpenThread(SYNCHRONIZE, FALSE, id)) kept.push_back(t);
        if (std::thread::hardware_concurrency() > 1) EXPECT_FALSE(kept.empty()) << "no threads were kept";
        if (!kept.empty()) EXPECT_TRUE(GetModuleHandleA(OwnHost::Path().c_str())) << "unloaded under its threads";
        for (HANDLE t : kept) {
            EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0) << "a kept thread never ended";
            CloseHandle(t);
        }
        EXPECT_FALSE(GetModuleHandleA(OwnHost::Path().c_str())) << "still loaded after its threads ended";
    }
}

// Two threads of a host decoding at once, as a click beside a read-ahead,
// share the plug-in's threads and each gets its own picture.
TEST(ParallelJpegTest, DecodesOnTwoThreadsOfTheHostAtOnceGetEachItsOwnPicture) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const long w = 1203, h = 917;
    const std::string jpegs[2] = {Encode(synthetic::Photo(w, h, 7), w, h, {2, 2, 0, false}),
                                  Encode(synthetic::Photo(w, h, 8), w, h, {2, 1, 6, false})};
    std::vector<uint8_t> alone[2];
    for (int i = 0; i < 2; ++i) {
        const Decoded d = DecodeScaled(jpegs[i], 1, kPanelW, kPanelH);
        ASSERT_EQ(d.result, 0);
        alone[i] = d.pixels;
    }
    ASSERT_NE(alone[0], alone[1]);
    constexpr int kRounds = 8;
    std::vector<Decoded> together[2];
    auto decode = [&](int i) {
        for (int r = 0; r < kRounds; ++r) together[i].push_back(DecodeScaled(jpegs[i], 1, kPanelW, kPanelH));
    };
    std::thread other(decode, 1);
    decode(0);
    other.join();
    for (int i = 0; i < 2; ++i)
        for (const Decoded& d : together[i]) {
            ASSERT_EQ(d.result, 0);
            EXPECT_EQ(d.pixels, alone[i]) << "picture " << i;
        }
}

// A file gives the bytes' picture however it stands: at an offset inside
// other bytes (past 64 KB and no multiple of a page or a read), while another
// program has it open for writing (as an editor saving it), and the plug-in
// holds the file no longer than its call: it may be written over right after.
TEST(ParallelJpegTest, AFileGivesItsPictureWhileWrittenAndAtAnOffsetAndIsLetGo) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    TempDir dir;
    const std::string jpeg = Encode(synthetic::Photo(1001, 777, 11), 1001, 777, {2, 2, 0, false});
    const std::string path = dir / "photo.jpg", archive = dir / "archive.bin";
    WriteFile(path, jpeg);
    const Decoded memory = DecodeScaled(jpeg, 1, kPanelW, kPanelH);
    ASSERT_EQ(memory.result, 0);
    const long offset = 65536 + 4471;
    WriteFile(archive, std::string(offset, 'x') + jpeg + std::string(999, 'y'));
    auto scaled_at = [&](const std::string& file, long at) {
        Decoded d;
        HLOCAL info = nullptr, bits = nullptr;
        d.result = Plugin::Get().GetPictureScaled(const_cast<char*>(file.c_str()), at, 0, &info, &bits, nullptr, 0,
                                                  kPanelW, kPanelH);
        if (d.result == 0) TakeBlocks(info, bits, &d, false);
        return d;
    };
    const Decoded at = scaled_at(archive, offset);
    ASSERT_EQ(at.result, 0);
    EXPECT_EQ(at.pixels, memory.pixels);
    {
        HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        const Decoded written = DecodeScaled(path, 0, kPanelW, kPanelH);
        CloseHandle(writer);
        ASSERT_EQ(written.result, 0);
        EXPECT_EQ(written.pixels, memory.pixels);
    }
    for (const std::string& file : {path, archive}) {
        ASSERT_EQ(file == path ? DecodeScaled(path, 0, kPanelW, kPanelH).result : scaled_at(archive, offset).result, 0);
        HANDLE alone = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(alone, INVALID_HANDLE_VALUE) << file << " is still held";
        if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
    }
}
