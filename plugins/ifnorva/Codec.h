// Shared pieces of the bundled image plug-in: the interface's result codes, the
// picture limits, and the bottom-up DIB that every decoder writes into.
// Kept free of <windows.h> so that codec headers (libjpeg's "boolean") can sit
// beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ifnorva {

// Result codes of the plug-in interface.
enum : int {
    kOk = 0,
    kNotImplemented = -1,
    kAborted = 1,
    kUnknownFormat = 2,
    kBrokenData = 3,
    kNoMemory = 4,
    kMemoryError = 5,
    kReadError = 6,
    kInternalError = 8,
};

// Never handed to the host: an *Info function given only the head of a file
// ran out of it before the header was complete, and wants a longer head.
constexpr int kNeedMore = -100;

// Largest picture handed out: 2^27 pixels (512 MB at 32 bits). A 32-bit host
// could not hold a larger one beside its own bitmap anyway, and a hostile
// header must not make us ask for gigabytes.
constexpr uint64_t kMaxPixels = uint64_t(1) << 27;

// Largest block the plug-in holds, a file's bytes or a picture's: what a long
// counts (and LocalAlloc takes in one piece).
constexpr uint64_t kMaxBlockBytes = 0x7fffffff;

// The bit counts of the pictures handed out: BGR, or BGRA where transparency
// matters.
constexpr int kOpaqueBits = 24, kAlphaBits = 32;

// Densities: an inch is 254 tenths of a millimetre, a centimetre 100, a metre
// 10000.
constexpr unsigned kTenthMmPerInch = 254, kTenthMmPerCm = 100, kTenthMmPerMetre = 10000;

struct Bytes {
    const uint8_t* data;
    size_t size;
};

// What GetPictureInfo reports; bits is what GetPicture delivers: kOpaqueBits
// (BGR) for opaque pictures, kAlphaBits (BGRA, straight alpha) where
// transparency matters.
struct Info {
    long width = 0;
    long height = 0;
    int bits = kOpaqueBits;
    unsigned xdpi = 0;
    unsigned ydpi = 0;
};

typedef int(__stdcall* ProgressFn)(int num, int denom, long data);

// The host's own pixels that GetPictureInto writes the whole picture into:
// height rows of stride bytes, the top row first, 32 bits a pixel (blue,
// green, red, a byte not used).
struct Target {
    uint8_t* pixels = nullptr;
    long width = 0, height = 0;
    long stride = 0;
};

// The two blocks GetPicture hands to the host: a BITMAPINFOHEADER and the
// bottom-up pixels, both LocalAlloc'ed moveable (LocalFree and GlobalFree both
// take them). Freed on destruction unless released to the host. Given a
// target, a decoder that can write 32-bit pixels may have its rows there
// instead (AllocateInTarget), with no blocks at all.
class Canvas {
public:
    Canvas(ProgressFn progress, long data, Target target = {}) : progress_(progress), data_(data), target_(target) {}
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // kNoMemory for a picture over kMaxPixels or when the blocks cannot be had.
    int Allocate(long width, long height, int bits, unsigned xdpi, unsigned ydpi);
    // Whether there is a target to decode into.
    bool HasTarget() const { return target_.pixels != nullptr; }
    // The rows of a width x height picture of kAlphaBits in the target;
    // kNotImplemented when there is none or it has another size.
    int AllocateInTarget(long width, long height);
    // Row y counted from the top of the picture.
    uint8_t* Row(long y) const { return top_ - static_cast<ptrdiff_t>(y) * stride_; }
    long width() const { return width_; }
    long height() const { return height_; }
    int bits() const { return bits_; }
    // The bottom row, first in memory, and the distance to the row above it,
    // of the canvas's own block (not of a target, whose rows run the other way).
    uint8_t* Lowest() const { return base_; }
    long stride() const { return stride_; }
    size_t bytes() const { return static_cast<size_t>(stride_) * static_cast<size_t>(height_); }

    // Every pixel transparent (alpha 0) and white, for formats that draw only
    // part of the picture.
    void ClearTransparent();
    // Gives fully transparent pixels a white colour, so that a host that ignores
    // alpha shows a cut-out picture on white rather than on whatever the encoder
    // left there.
    void WhitenTransparent();

    // Reports progress to the host; false when the host asked to stop.
    bool Tick(long done, long total);
    void Release(void** info, void** pixels);
    // Trades pictures (the blocks and their layout) with other; the progress
    // reports stay with each.
    void Swap(Canvas& other) noexcept;

private:
    ProgressFn progress_;
    long data_;
    Target target_;
    long next_tick_ = 0;
    void* info_ = nullptr;
    void* pixels_ = nullptr;
    uint8_t* base_ = nullptr;
    uint8_t* top_ = nullptr;
    long width_ = 0, height_ = 0, stride_ = 0;
    int bits_ = 0;
};

// true when width x height fits the limits (both positive, kMaxPixels at most).
bool SizeAcceptable(long width, long height);

// The largest size a host will show a picture at, after orientation; zero
// when it shows the whole picture. A reduced decode never comes out smaller
// than the picture would be shown (unless the picture itself is smaller).
struct Shown {
    long width = 0;
    long height = 0;
};

// The size a width x height picture is shown at within shown: fitted into it
// with its proportions kept, rounded down. False when no reduction is called
// for (shown is empty or takes the whole picture).
bool CoverSize(long width, long height, Shown shown, long* cover_width, long* cover_height);
// Reduces the canvas's picture by area averaging to width x height (each a
// side at most its own), into a new canvas of the same bit count that then
// takes the canvas's place. kNoMemory when the smaller blocks cannot be had
// (the canvas then stays as it was).
int ReduceCanvas(Canvas& canvas, long width, long height);

// The *Info functions read the header only. whole says whether in is all of
// the picture's bytes or only a head of them: with a head that ends before the
// header does they return kNeedMore, never an answer the rest could change.
int JpegInfo(Bytes in, bool whole, Info* info);
// With shown, the decoder's own scaling (DCT at 1/4 or 1/2) to the least size
// that covers three times what is shown.
int JpegDecode(Bytes in, Canvas& canvas, Shown shown = {});
int PngInfo(Bytes in, bool whole, Info* info);
int PngDecode(Bytes in, Canvas& canvas);
int GifInfo(Bytes in, bool whole, Info* info);
int GifDecode(Bytes in, Canvas& canvas);
int WebpInfo(Bytes in, bool whole, Info* info);
int WebpDecode(Bytes in, Canvas& canvas, Shown shown = {});
int AvifInfo(Bytes in, bool whole, Info* info);
int AvifDecode(Bytes in, Canvas& canvas);
int JxlInfo(Bytes in, bool whole, Info* info);
int JxlDecode(Bytes in, Canvas& canvas);
// HEIF needs libheif.dll beside the plug-in: without it, not ours.
bool HeifAvailable();
int HeifInfo(Bytes in, bool whole, Info* info);
int HeifDecode(Bytes in, Canvas& canvas);

// A picture's bytes read at any offset: a TIFF's directories may sit anywhere
// in its file, often at the end, and are read where they are.
class Reader {
public:
    virtual ~Reader() = default;
    virtual uint64_t size() const = 0;
    // Up to n bytes at offset into out; the count read, short at the end.
    virtual size_t ReadAt(uint64_t offset, void* out, size_t n) const = 0;
};

int TiffInfo(Bytes in, bool whole, Info* info);
// whole: as for TiffInfo; a reader of a file is whole.
int TiffInfoAt(const Reader& reader, Info* info, bool whole = true);
int TiffDecode(Bytes in, Canvas& canvas);

// The pixel layouts a colour conversion reads or writes: the canvas's BGR and
// BGRA (alpha left as it is), libjpeg's CMYK, plain or as Adobe's files store
// it (inverted, 0 = full ink), 8-bit grey, and 16-bit R, G, B (and alpha)
// samples in the machine's byte order, 0..65535, for decoders of deeper
// pictures. Grey and 16-bit pixels are read only: they come out BGR (BGRA from
// kRgba16, its alpha brought down to 8 bits).
enum class Pixels { kBgr, kBgra, kCmyk, kInvertedCmyk, kGrey, kRgb16, kRgba16 };

// The conversion of a picture's embedded ICC profile to sRGB, the colours the
// screen is taken to show. Empty (converting nothing) without a profile, or
// when the profile is broken or of another kind of colours than the pixels:
// the picture is then shown as stored. Throws std::bad_alloc when memory ran
// out on the way. Copies share one transform per profile.
struct ColourTransform;
class ColourConversion {
public:
    static ColourConversion ToSrgb(Bytes icc, Pixels in, Pixels out);
    // An RGB picture described by its white and primaries (x, y of each:
    // white, red, green, blue) and the exponent that decodes its samples to
    // light (0: sRGB's curve).
    static ColourConversion FromChromaticities(const double xy[8], double gamma, Pixels layout);
    // An RGB picture described by the code points of ITU-T H.273 (an AVIF or
    // HEIF colour box): its colour primaries and transfer characteristics.
    // layout is kBgr, kBgra, kRgb16 or kRgba16 (converted to BGR or BGRA).
    // Empty when the picture is sRGB in effect (BT.709's primaries, or none
    // named, with sRGB's, BT.709's or no transfer named: shown as stored), and
    // for codes not supported. PQ and HLG pictures are brought to sRGB's
    // range: their diffuse white (203 cd/m2) is white, brighter light rolled
    // off into the last steps below it.
    static ColourConversion FromCicp(int primaries, int transfer, Pixels layout);
    explicit operator bool() const { return static_cast<bool>(transform_); }
    // in and out may be the same pixels when both layouts have the same size.
    void Convert(const uint8_t* in, uint8_t* out, long pixels) const;
    void ConvertCanvas(Canvas& canvas) const;

private:
    std::shared_ptr<const ColourTransform> transform_;
};

// A conversion of a canvas's rows, in place, on other threads while the
// decoder goes on with the rows after them: a photo's colours then cost
// little more than its decode. Rows are handed over from the top in order,
// each once all of its pixels are in. The threads are the plug-in's kept
// ones. Finish converts what is left (with the caller's thread), waits for the
// threads' last rows and throws what a thread threw. Small pictures, and a
// machine of one thread, are converted on the caller's thread as their rows
// are handed over; with no kept thread to be had, at Finish.
class RowConversion {
public:
    RowConversion(const ColourConversion& colour, Canvas& canvas);
    // Stops the threads (rows not yet converted are left) and waits for them.
    ~RowConversion();
    RowConversion(const RowConversion&) = delete;
    RowConversion& operator=(const RowConversion&) = delete;
    // Rows 0 .. rows - 1 are decoded.
    void Ready(long rows);
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// EXIF orientations: how the stored rows are turned to show the picture.
enum Orientation : int {
    kUpright = 1,      // as stored
    kMirrored = 2,     // mirrored left to right
    kUpsideDown = 3,   // turned half round
    kFlipped = 4,      // mirrored top to bottom
    kTransposed = 5,   // mirrored along the diagonal from the top left
    kTurnedRight = 6,  // turned a quarter clockwise
    kTransverse = 7,   // mirrored along the other diagonal
    kTurnedLeft = 8,   // turned a quarter anticlockwise
};
// The last four make the stored rows columns: width and height trade places.
inline bool SwapsSides(int orientation) { return orientation >= kTransposed; }

// Copies n stored rows, the first stored row y0, each w pixels of the canvas's
// kind (h rows in all), to where the orientation puts them on the canvas.
void PlaceRows(uint8_t* const* rows, long n, long y0, long w, long h, int orientation, Canvas& canvas);

// An APP1 payload that holds EXIF begins with this signature, then TIFF.
constexpr char kExifSignature[] = {'E', 'x', 'i', 'f', '\0', '\0'};
constexpr size_t kExifSignatureBytes = sizeof kExifSignature;

// The EXIF orientation (kUpright..kTurnedLeft) in an APP1 payload; kUpright
// when there is none or it cannot be read.
int ExifOrientation(const uint8_t* data, size_t size);

}  // namespace ifnorva
