// Bitmaps: shared pixels, sizes, and the reader of Windows bitmap files.
#include <gtest/gtest.h>

#include <algorithm>

#include "Faults.h"
#include "TestPictures.h"
#include "forms/Bitmap.h"
#include "forms/Picture.h"

namespace {

// Pixels come out row by row from the top. The mask drops the top byte, so a pixel that differs
// only there compares equal. An empty bitmap gives an empty list, because the loop never runs and
// Pixels() is not dereferenced.
std::vector<uint32_t> PixelsOf(const forms::TBitmap& b) {
    std::vector<uint32_t> out;
    for (int i = 0; i < b.Width() * b.Height(); ++i) out.push_back(b.Pixels()[i] & 0xffffff);
    return out;
}

// count pixels of row y from column x on.
std::vector<uint32_t> PixelsOf(const forms::TBitmap& b, int x, int y, int count) {
    // The index is y * Width() + x with no range check, so the caller keeps x and count inside the
    // bitmap. A count that passes the row's end continues in the next row.
    const uint32_t* p = b.Pixels() + static_cast<size_t>(y) * b.Width() + x;
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(p[i] & 0xffffff);
    return out;
}

// Every byte of every pixel 0, as a new bitmap's are.
bool AllBlack(const forms::TBitmap& b) {
    // Unlike PixelsOf, this compares the whole 32-bit value, so a leftover top byte fails it too.
    const uint32_t* p = b.Pixels();
    return std::all_of(p, p + static_cast<size_t>(b.Width()) * b.Height(), [](uint32_t v) { return v == 0; });
}

// 4 M pixels: a bitmap this large is released off the caller's path.
constexpr int kLargeSide = 2048;

// SetSize must come first, since it makes the room that the copy fills. The picture must hold no
// more than width * height pixels.
forms::TBitmap Made(const TestPicture& p) {
    forms::TBitmap b;
    b.SetSize(p.width, p.height);
    std::copy(p.pixels.begin(), p.pixels.end(), b.MutablePixels());
    return b;
}

// Low byte first, as bitmap files store numbers: 0x7c00 becomes the bytes 00 7c. Only the low 16
// bits of v survive.
std::string U16(unsigned v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}; }

// A bitmap file: file header, an info header of headerSize bytes (12: the old
// core kind), then extra (masks, colour table), then the pixel bytes.
std::string Bmp(unsigned headerSize, int width, int height, unsigned bits, unsigned compression,
                const std::string& extra, const std::string& pixels, unsigned colours = 0) {
    // Heights and widths go in as they are given, without checks, so that the tests can also build
    // headers that a reader has to refuse.
    std::string h;
    if (headerSize == 12) {
        // Five fields of 4 + 2 + 2 + 2 + 2 bytes make up the 12. This kind has no place for
        // compression or colours, so both arguments are ignored here.
        h = Bytes32(12) + U16(static_cast<unsigned>(width)) + U16(static_cast<unsigned>(height)) + U16(1) + U16(bits);
    } else {
        // The casts keep the two's complement bits: a height of -2 is stored as 0xfffffffe, which
        // marks rows that run from the top.
        h = Bytes32(headerSize) + Bytes32(static_cast<uint32_t>(width)) + Bytes32(static_cast<uint32_t>(height)) +
            U16(1) + U16(bits) + Bytes32(compression) + Bytes32(static_cast<uint32_t>(pixels.size())) + Bytes32(0) +
            Bytes32(0) + Bytes32(colours) + Bytes32(0);
        // The fields above make 40 bytes. A size of 124 is filled up with zeros, and a size of 20
        // cuts the header off right after the compression field.
        h.resize(headerSize, '\0');
    }
    // The pixel bytes start after the 14-byte file header, the info header and extra. With a
    // 40-byte header and a table of four colours that is 14 + 40 + 16 = 70.
    const uint32_t off = static_cast<uint32_t>(14 + h.size() + extra.size());
    return "BM" + Bytes32(off + static_cast<uint32_t>(pixels.size())) + Bytes32(0) + Bytes32(off) + h + extra + pixels;
}

// K doubles as the value of a pixel that nothing has written.
const uint32_t R = Rgb(255, 0, 0), G = Rgb(0, 255, 0), B = Rgb(0, 0, 255), W = Rgb(255, 255, 255), K = 0;
// Entry 0 is blue, not black. A pixel that the reader leaves alone (K) can therefore be told from
// one drawn with index 0 (B). Tests that need a shorter table take the first entries with substr,
// 4 bytes each.
const std::string kTable = Bytes32(0x0000ff) + Bytes32(0x00ff00) + Bytes32(0xff0000) + Bytes32(0xffffff);  // B G R W

// The memory device contexts of this process.
int MemoryDCs() {
    // Tries each handle value of 16 bits. GetObjectType returns 0 for a value that names no
    // object, so only live memory contexts add 1. Others may exist already, so a caller compares
    // with a count it took earlier.
    int n = 0;
    for (UINT_PTR h = 1; h < 0x10000; ++h) n += GetObjectType(reinterpret_cast<HGDIOBJ>(h)) == OBJ_MEMDC;
    return n;
}

}  // namespace

// Each way turns only the first pixel of the copy green. The copy must then have moved to storage
// of its own, while the original still shows six red pixels.
TEST(Bitmap, ACopySharesThePixelsUntilOneOfThemIsWrittenTo) {
    // Each way of writing gives the writer pixels of its own first.
    struct Way {
        const char* name;
        void (*write)(forms::TBitmap&);
    } ways[] = {
        {"MutablePixels", [](forms::TBitmap& b) { b.MutablePixels()[0] = G; }},
        {"Canvas", [](forms::TBitmap& b) { SetPixelV(b.Canvas()->Handle(), 0, 0, RGB(0, 255, 0)); }},
        {"Handle",
         [](forms::TBitmap& b) {
             // SetDIBits replaces whole rows, so the five pixels that should stay red are passed
             // along with the green one.
             const uint32_t rows[6] = {G, R, R, R, R, R};
             BITMAPINFO bi{};
             // The height of -2 makes rows[0] the top left pixel; with +2 the green pixel would
             // land in the bottom row. At 32 bits a row needs no padding.
             bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
             HDC dc = GetDC(nullptr);
             SetDIBits(dc, b.Handle(), 0, 2, rows, &bi, DIB_RGB_COLORS);
             ReleaseDC(nullptr, dc);
         }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        const forms::TBitmap original = Made(Filled(3, 2, R));
        forms::TBitmap copy = original;
        // This compares addresses, not colours: equal pointers mean that both bitmaps read the
        // same storage.
        EXPECT_EQ(copy.Pixels(), original.Pixels());
        w.write(copy);
        EXPECT_NE(copy.Pixels(), original.Pixels());
        EXPECT_EQ(PixelsOf(original), std::vector<uint32_t>(6, R));
        EXPECT_EQ(PixelsOf(copy), (std::vector<uint32_t>{G, R, R, R, R, R}));
    }
}

TEST(Bitmap, ANewSizeKeepsWhatBothSizesShare) {
    forms::TBitmap b = Made(Pattern(4, 3));
    const TestPicture before = Pattern(4, 3);
    // The size goes from 4 x 3 to 2 x 3 to 2 x 5. Columns 2 and 3 are lost, three rows of two
    // pixels stay, and the two new rows are the four K at the end of the expected list.
    b.SetWidth(2);
    b.SetHeight(5);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 5);
    EXPECT_EQ(PixelsOf(b), (std::vector<uint32_t>{before.At(0, 0), before.At(1, 0), before.At(0, 1), before.At(1, 1),
                                                  before.At(0, 2), before.At(1, 2), K, K, K, K}));
    // One side of 0 is enough to make the bitmap empty, although the width was 2. Handle and
    // pixels are then null.
    b.SetHeight(0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Handle(), nullptr);
    EXPECT_EQ(b.Pixels(), nullptr);
}

TEST(Bitmap, ANewLargeBitmapStartsBlackAlsoAfterOneOfItsSizeWasPaintedAndLetGo) {
    // Each round lets go of a painted bitmap just before the next one of its
    // size is made, whether or not its pixels have come back for reuse by then.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        forms::TBitmap b;
        b.SetSize(kLargeSide, kLargeSide);
        // From the second round on, this is the check that matters: the round before left white
        // pixels in a block of the same size.
        ASSERT_TRUE(AllBlack(b));
        // Painted by the system in its top half and by hand in its bottom half.
        PatBlt(b.Canvas()->Handle(), 0, 0, kLargeSide, kLargeSide / 2, WHITENESS);
        uint32_t* p = b.MutablePixels();
        // The lower half starts at pixel 2048 * 2048 / 2 = 2097152, the first of row 1024. The
        // value also sets the top byte, which AllBlack would notice in the next round.
        std::fill(p + kLargeSide * kLargeSide / 2, p + kLargeSide * kLargeSide, 0xffffffffu);
        // Makes sure that the system's painting arrived. Otherwise the next round would prove
        // nothing about the top half.
        ASSERT_EQ(PixelsOf(b, 0, 0, 1), std::vector<uint32_t>{W});
    }
}

TEST(Bitmap, WithoutAThreadToClearThemLargeBitmapsAreFreedWhereTheyAreLetGo) {
    // Declared before the fault is armed, so that it also goes out of scope when an ASSERT leaves
    // the test early.
    faults::Disarming disarm;
    faults::FailEvery(faults::Kind::Thread);
    // More pixels in all than the process has room for: each block must be freed.
    constexpr int kSide = 2 * kLargeSide;
    // Each bitmap takes 4096 * 4096 * 4 bytes = 64 MB, and forty of them 2560 MB, more than the 2
    // GB that a 32-bit process has by default.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        forms::TBitmap b;
        ASSERT_NO_THROW(b.SetSize(kSide, kSide));
        std::fill(b.MutablePixels(), b.MutablePixels() + kSide * kSide, 0xffffffffu);
    }
    // Without a refused thread, the rounds above would have passed without taking the path this
    // test is about.
    ASSERT_GT(faults::Refused(faults::Kind::Thread), 0) << "no thread was asked for";
    forms::TBitmap next;
    // Threads are still refused here, so a new bitmap has to start black without help from one.
    next.SetSize(kSide, kSide);
    EXPECT_TRUE(AllBlack(next));
}

TEST(Bitmap, ALargeBitmapLetGoKeepsNoDeviceContextWhileItsPixelsWaitForReuse) {
    // Taken before the first bitmap exists; the counts below are relative to it.
    const int level = MemoryDCs();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        forms::TBitmap b;
        b.SetSize(kLargeSide, kLargeSide);
        std::fill(b.MutablePixels(), b.MutablePixels() + kLargeSide * kLargeSide, round % 2 ? W : R);
        // Drawn from, as a picture shown at its own size is.
        HDC screen = GetDC(nullptr);
        ASSERT_TRUE(BitBlt(screen, 0, 0, 1, 1, b.ReadDC(), 0, 0, SRCCOPY));
        ReleaseDC(nullptr, screen);
        // Reading through ReadDC costs exactly one memory context while the bitmap lives.
        EXPECT_EQ(MemoryDCs(), level + 1);
        // Assigning an empty bitmap lets the pixels go while b is still in scope, so the count can
        // be checked within the round.
        b = forms::TBitmap();
        EXPECT_EQ(MemoryDCs(), level);
    }
}

TEST(Bitmap, ABitmapThatTheSystemRefusesOnceIsMadeOnTheSecondTry) {
    struct Case {
        const char* what;
        void (*arm)();
        bool made;
    } cases[] = {
        {"refused once", [] { faults::FailNth(faults::Kind::DibSection, 1); }, true},
        {"refused every time", [] { faults::FailEvery(faults::Kind::DibSection); }, false},
    };
    const TestPicture before = Pattern(4, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        faults::Disarming disarm;
        forms::TBitmap b = Made(before);
        // Armed only after the small bitmap is made; otherwise that one would use up the single
        // refusal.
        c.arm();
        if (c.made) {
            ASSERT_NO_THROW(b.SetSize(kLargeSide, kLargeSide));
            EXPECT_EQ(b.Width(), kLargeSide);
            EXPECT_EQ(b.Height(), kLargeSide);
            // The fifth pixel lies just right of the old 4 x 3 picture and must be black.
            EXPECT_EQ(PixelsOf(b, 0, 0, 5),
                      (std::vector<uint32_t>{before.At(0, 0), before.At(1, 0), before.At(2, 0), before.At(3, 0), K}));
            EXPECT_EQ(PixelsOf(b, 0, kLargeSide - 1, 1), std::vector<uint32_t>{K});
        } else {
            // When both tries fail, the bitmap keeps its old size and pixels.
            EXPECT_THROW(b.SetSize(kLargeSide, kLargeSide), forms::EOutOfResources);
            EXPECT_EQ(b.Width(), 4);
            EXPECT_EQ(b.Height(), 3);
            EXPECT_EQ(PixelsOf(b), before.pixels);
        }
        // The count shows how many tries were made: one refusal and then success, or two refusals
        // and then the exception. A third try would give 3.
        EXPECT_EQ(faults::Refused(faults::Kind::DibSection), c.made ? 1 : 2);
    }
}

TEST(BitmapFile, ReadsEveryKindOfWindowsBitmap) {
    // Two rows traced. "4 bits": the bytes 32 10 hold the indices 3, 2, 1, which are white, red
    // and green, and the last half byte is beyond the width of 3. "5-6-5": 0x8410 holds 16, 32 and
    // 16; repeating the high bits below gives 16 * 8 + 4 = 132 for red and blue, and 32 * 4 + 2 =
    // 130 for green.
    struct Case {
        const char* what;
        // Files with zero bytes in their data are built from literals with an explicit length,
        // because a plain literal would end at the first zero.
        std::string file;
        // What the bitmap reports after loading: a file with height -2 gives 2.
        int width, height;
        std::vector<uint32_t> pixels;  // top row first
    } cases[] = {
        {"24 bits, rows from the bottom, padded",
         Bmp(40, 3, 2, 24, BI_RGB, "",
             std::string("\xff\0\0\xff\xff\xff\0\0\0\0\0\0", 12) + std::string("\0\0\xff\0\xff\0\xff\0\0\0\0\0", 12)),
         3,
         2,
         {R, G, B, B, W, K}},
        {"24 bits, rows from the top",
         Bmp(40, 1, -2, 24, BI_RGB, "", std::string("\0\0\xff\0\0\xff\0\0", 8)),
         1,
         2,
         {R, G}},
        {"32 bits", Bmp(40, 2, 1, 32, BI_RGB, "", Bytes32(0x80ff0000) + Bytes32(0x000000ff)), 2, 1, {R, B}},
        {"32 bits in fields, masks after the header",
         Bmp(40, 2, 1, 32, BI_BITFIELDS, Bytes32(0xff) + Bytes32(0xff00) + Bytes32(0xff0000),
             Bytes32(0x0000ff) + Bytes32(0xff0000)),
         2,
         1,
         {R, B}},
        {"16 bits, 5 each", Bmp(40, 2, 1, 16, BI_RGB, "", U16(0x7c00) + U16(0x03e0)), 2, 1, {R, G}},
        {"16 bits in fields, 5-6-5",
         Bmp(40, 3, 1, 16, BI_BITFIELDS, Bytes32(0xf800) + Bytes32(0x07e0) + Bytes32(0x001f),
             U16(0xf800) + U16(0x07e0) + U16(0x8410) + U16(0)),
         3,
         1,
         {R, G, Rgb(132, 130, 132)}},
        {"8 bits, a short table",
         Bmp(40, 3, 1, 8, BI_RGB, kTable.substr(0, 12), std::string("\0\x02\x01\0", 4), 3),
         3,
         1,
         {B, R, G}},
        {"4 bits", Bmp(40, 3, 1, 4, BI_RGB, kTable, std::string("\x32\x10\0\0", 4), 4), 3, 1, {W, R, G}},
        {"1 bit",
         Bmp(40, 10, 1, 1, BI_RGB, kTable.substr(0, 8), std::string("\xa0\x40\0\0", 4), 2),
         10,
         1,
         {G, B, G, B, B, B, B, B, B, G}},
        {"8 bits run-length: runs, literals, a move, line ends",
         Bmp(40, 4, 3, 8, BI_RLE8, kTable,
             std::string("\x04\x02\0\0", 4) +                   // bottom row: 4 x red
                 std::string("\0\x03\x01\x03\x00\0\0\0", 8) +   // literal green white blue (padded), line end
                 std::string("\0\x02\x02\0\x01\x03\0\x01", 8),  // top row: move 2 right, 1 x white; end
             4),
         4,
         3,
         {K, K, W, K, G, W, B, K, R, R, R, R}},
        {"4 bits run-length",
         Bmp(40, 5, 1, 4, BI_RLE4, kTable, std::string("\x05\x21\0\x01", 4), 4),
         5,
         1,
         {R, G, R, G, R}},
        {"old core header with 3-byte colours",
         Bmp(12, 2, 1, 8, BI_RGB, std::string("\0\0\xff\0\xff\0", 6), std::string("\x01\0\0\0", 4)),
         2,
         1,
         {G, R}},
        {"124-byte header", Bmp(124, 1, 1, 24, BI_RGB, "", std::string("\xff\0\0\0", 4)), 1, 1, {B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forms::TBitmap b;
        // An ASSERT, because size and pixels mean nothing after a failed load; it ends the whole
        // test, not just this case.
        ASSERT_NO_THROW(b.LoadFromBytes(c.file.data(), c.file.size()));
        EXPECT_EQ(b.Width(), c.width);
        EXPECT_EQ(b.Height(), c.height);
        EXPECT_EQ(PixelsOf(b), c.pixels);
    }
}

// A 1 x 1 picture whose codes run on without a line end: a run of 255 green
// pixels, then red ones until 2^31 pixels and a megabyte's worth more have
// been told (16.8 MB of codes). Only the first pixel lands in the picture.
std::string EndlessRuns() {
    // The first run is the only green one, so a red pixel in the result means that a later run has
    // overwritten it.
    std::string runs("\xff\x01", 2);
    // The count needs long long, since it passes what a 32-bit int can hold. A reader that kept
    // its column in such an int would see it turn negative before the codes end.
    for (long long told = 255; told < (1LL << 31) + (1 << 18); told += 255) runs.append("\xff\x02", 2);
    // The codes also lack an end-of-bitmap mark, so the reader has to stop at the end of the data.
    return Bmp(40, 1, 1, 8, BI_RLE8, kTable, runs, 4);
}

TEST(BitmapFile, RunLengthCodesStayInsideTheirRowAndThePicture) {
    // Pixels outside are dropped, but their codes are still read in full. In the first case, 05 01
    // tells five green pixels for a row of three: three land, two vanish, and 00 00 then starts
    // the next row, where 01 02 sets one red pixel. In the literal case the third pixel and its
    // padding byte are skipped too; otherwise the following line end would be read from the wrong
    // place.
    struct Case {
        const char* what;
        std::string file;
        int width, height;
        std::vector<uint32_t> pixels;  // top row first
    } cases[] = {
        {"a run past the row's end does not go on in the next row",
         Bmp(40, 3, 2, 8, BI_RLE8, kTable, std::string("\x05\x01\0\0\x01\x02\0\x01", 8), 4),
         3,
         2,
         {R, K, K, G, G, G}},
        {"literal pixels past the row's end",
         Bmp(40, 2, 2, 8, BI_RLE8, kTable, std::string("\0\x03\x01\x02\x03\0\0\0\x01\0\0\x01", 12), 4),
         2,
         2,
         {B, K, G, R}},
        {"a move past the right edge",
         Bmp(40, 3, 2, 8, BI_RLE8, kTable, std::string("\x01\x01\0\x02\xff\0\x02\x02\0\0\x01\x03\0\x01", 14), 4),
         3,
         2,
         {W, K, K, G, K, K}},
        {"a move past the top",
         Bmp(40, 2, 2, 8, BI_RLE8, kTable, std::string("\x01\x01\0\x02\0\x05\x02\x02\0\0\x02\x03", 12), 4),
         2,
         2,
         {K, K, G, K}},
        {"4 bits: a run and literal pixels of odd counts",
         Bmp(40, 7, 1, 4, BI_RLE4, kTable, std::string("\x03\x21\0\x03\x12\x30\x01\x30\0\x01", 10), 4),
         7,
         1,
         {R, G, R, G, R, W, W}},
        {"4 bits: five literal pixels, padded, then a run past the row's end",
         Bmp(40, 6, 1, 4, BI_RLE4, kTable, std::string("\0\x05\x12\x31\x20\0\x04\x33\0\x01", 10), 4),
         6,
         1,
         {G, R, W, G, R, W}},
        {"more pixels told than an int counts", EndlessRuns(), 1, 1, {G}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forms::TBitmap b;
        // Codes that overrun the picture are no error: such a file loads with the part that fits.
        ASSERT_NO_THROW(b.LoadFromBytes(c.file.data(), c.file.size()));
        EXPECT_EQ(b.Width(), c.width);
        EXPECT_EQ(b.Height(), c.height);
        EXPECT_EQ(PixelsOf(b), c.pixels);
    }
}

TEST(BitmapFile, TheOldCoreHeadersHeightIsUnsignedAndItsRowsComeFromTheBottom) {
    // 0xfffe rows: read as a signed number it would be -2, two rows from the top.
    constexpr int kRows = 65534;
    // One pixel of 3 bytes is padded to a row of 4, so the data comes to 65534 * 4 = 262136 bytes.
    std::string rows;
    for (int y = 0; y < kRows; ++y)  // bottom row first: red, then green ones, the top one blue
        rows += y == 0           ? std::string("\0\0\xff\0", 4)
                : y == kRows - 1 ? std::string("\xff\0\0\0", 4)
                                 : std::string("\0\xff\0\0", 4);
    const std::string file = Bmp(12, 1, kRows, 24, BI_RGB, "", rows);
    forms::TBitmap b;
    ASSERT_NO_THROW(b.LoadFromBytes(file.data(), file.size()));
    ASSERT_EQ(b.Width(), 1);
    ASSERT_EQ(b.Height(), kRows);
    // With a width of 1, the row number is also the pixel's index.
    const auto row = [&](int y) { return b.Pixels()[y] & 0xffffff; };  // one pixel a row, top first
    EXPECT_EQ(row(0), B);
    // The rows next to both ends are checked as well, so that a shift by one row would show.
    EXPECT_EQ(row(1), G);
    EXPECT_EQ(row(kRows / 2), G);
    EXPECT_EQ(row(kRows - 2), G);
    EXPECT_EQ(row(kRows - 1), R);
}

TEST(BitmapFile, ADamagedFileFailsAndLeavesTheBitmapAsItWas) {
    // Two pixels of 3 bytes are padded to 8, so two rows take 16 bytes and the whole file 14 + 40
    // + 16 = 70. Most cases below change one thing about this file.
    const std::string good = Bmp(40, 2, 2, 24, BI_RGB, "", std::string(16, '\0'));
    std::string badOffset = good;
    // Byte 10 is the low byte of the pixel offset. It changes from 54 to 127, which lies beyond
    // the 70 bytes of the file.
    badOffset[10] = '\x7f';
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"not a bitmap", "GIF89a" + std::string(60, '\0')},
        {"cut inside the header", good.substr(0, 30)},
        {"pixels one byte short", good.substr(0, good.size() - 1)},
        {"pixels past the end", badOffset},
        {"a 20-byte header", Bmp(20, 2, 2, 24, BI_RGB, "", std::string(16, '\0'))},
        {"width 0", Bmp(40, 0, 2, 24, BI_RGB, "", std::string(16, '\0'))},
        {"negative width", Bmp(40, -2, 2, 24, BI_RGB, "", std::string(16, '\0'))},
        {"height 0", Bmp(40, 2, 0, 24, BI_RGB, "", std::string(16, '\0'))},
        {"7 bits", Bmp(40, 2, 2, 7, BI_RGB, "", std::string(16, '\0'))},
        {"run-length with 24 bits", Bmp(40, 2, 2, 24, BI_RLE8, "", std::string(16, '\0'))},
        {"run-length from the top", Bmp(40, 2, -2, 8, BI_RLE8, kTable, std::string("\0\x01", 2), 4)},
        {"fields with 8 bits", Bmp(40, 2, 2, 8, BI_BITFIELDS, std::string(12, '\0'), std::string(16, '\0'))},
        {"JPEG inside", Bmp(40, 2, 2, 24, BI_JPEG, "", std::string(16, '\0'))},
        {"more pixels than any bitmap", Bmp(40, 100000, 100000, 1, BI_RGB, "", std::string(16, '\0'))},
    };
    // One bitmap serves all cases, so each failed load has to leave it whole for the next one too.
    forms::TBitmap b = Made(Filled(2, 1, G));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(b.LoadFromBytes(c.file.data(), c.file.size()), forms::EInvalidGraphic);
        EXPECT_EQ(PixelsOf(b), std::vector<uint32_t>(2, G));
    }
}

TEST(BitmapFile, APictureReadsOnlyBitmapFilesAndKeepsItsPictureOnFailure) {
    TempDir dir;
    // The extension in capitals checks that letter case does not matter when the file kind is
    // chosen.
    WriteFile(dir / "ok.BMP", BmpFile(Filled(3, 2, B)));
    WriteFile(dir / "bad.bmp", "BM not really");
    WriteFile(dir / "photo.jpg", BmpFile(Filled(3, 2, B)));  // bitmap bytes, but not its extension
    forms::TPicture picture;
    int changes = 0;
    picture.OnChange = [&] { ++changes; };
    picture.LoadFromFile(dir / "ok.BMP");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(PixelsOf(picture.Bitmap()), std::vector<uint32_t>(6, B));

    struct Case {
        std::string path;
        // Only the beginning of the message is compared, so that text may follow it.
        std::string message;
    } cases[] = {
        {dir / "bad.bmp", "Bitmap image is not valid"},
        {dir / "photo.jpg", "Unknown picture file extension (.jpg)"},
        {dir / "missing.bmp", "Cannot open file \"" + dir / "missing.bmp" + "\". "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            picture.LoadFromFile(c.path);
            // Reached only when the load did not throw. It records the failure and goes on, so the
            // checks after the try block still run.
            ADD_FAILURE() << "no exception";
        } catch (const rtl::Exception& e) {
            // substr stops at the end of a shorter message, so such a message fails the comparison
            // instead of raising an error.
            EXPECT_EQ(e.Message().substr(0, c.message.size()), c.message);
        }
        // Still 1 from the first load: a failed load must not announce a change.
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(PixelsOf(picture.Bitmap()), std::vector<uint32_t>(6, B));
    }
}
