// AVIF through libavif over dav1d: libavif reads the container (the primary
// item, tiled grids, the operating point and layer it names, alpha, the colour
// boxes and the transforms) and decodes the AV1 pictures, all in one call; of
// an image sequence the primary item is shown, which the encoders make the
// first frame. The YUV is converted to BGR here, on the plug-in's kept threads
// in bands (chroma upsampled bilinearly, as libavif's reference path does),
// straight alpha beside it (a premultiplied picture's colour divided by its
// alpha). A picture whose colours are not sRGB's goes to its profile or code
// points in 16-bit samples, so that no rounding to 8 bits comes before the
// conversion. The clean aperture (clap) crops, then the rotation (irot) and
// mirroring (imir) turn the picture, in that order.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <avif/avif.h>

#include "Codec.h"
#include "Workers.h"
#include "rtl/Handles.h"

namespace ifnorva {
namespace {

using DecoderHandle = rtl::TOwned<rtl::handle_traits::Null<avifDecoder*, avifDecoderDestroy>>;

// AV1 codes sides of up to 65536; one that long is a hostile file's, whatever its area.
constexpr uint32_t kMaxSide = 65535;

// dav1d's threads: as many as the picture can use, within the machine's and 8.
int ThreadsFor(long width, long height) {
    constexpr uint64_t kPixelsPerThread = 256 * 1024;
    const uint64_t by_size = (uint64_t(width) * uint64_t(height)) / kPixelsPerThread + 1;
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min<uint64_t>({by_size, hw, 8}));
}

// What a failure of libavif's is to the host. Of a head of the file, any
// but memory running out asks for more: libavif reads a box cut short by the
// head's end as broken as often as truncated.
int Failure(avifResult r, bool whole) {
    if (r == AVIF_RESULT_OK) return kOk;
    if (r == AVIF_RESULT_OUT_OF_MEMORY) return kNoMemory;
    return whole ? kBrokenData : kNeedMore;
}

// What is shown of the coded picture: the clean aperture's rectangle, turned
// and mirrored.
struct Picture {
    long coded_width = 0, coded_height = 0;
    long x0 = 0, y0 = 0;         // the rectangle's top left in the coded picture
    long width = 0, height = 0;  // the rectangle's sides
    int angle = 0;               // irot: quarter turns anticlockwise
    int mirror = -1;             // imir: 0 exchanges top and bottom, 1 left and right
    bool alpha = false;
    bool Turned() const { return angle & 1; }
};

// The decoder of the bytes, parsed: the image's description is known, its
// pixels not yet decoded. libavif's own limit on the area (which it cannot
// raise past 2^28 pixels) refuses larger claims as it parses.
int Parse(Bytes in, bool whole, DecoderHandle* out, Picture* pic) {
    DecoderHandle d(avifDecoderCreate());
    if (!d) return kNoMemory;
    avifDecoder* decoder = d.Get();
    decoder->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    decoder->requestedSource = AVIF_DECODER_SOURCE_PRIMARY_ITEM;
    decoder->imageDimensionLimit = kMaxSide + 1;
    // A viewer shows what it can: files without a pixi box, or with an
    // unsound clap (then the whole picture is shown), are common enough.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    avifResult r = avifDecoderSetIOMemory(decoder, in.data, in.size);
    if (r == AVIF_RESULT_OK) r = avifDecoderParse(decoder);
    if (r != AVIF_RESULT_OK) {
        // Refused for its claimed size (which libavif tells only in its
        // diagnostics): no memory, as for any picture too large to hold.
        if (r == AVIF_RESULT_BMFF_PARSE_FAILED && std::strstr(decoder->diag.error, "too large")) return kNoMemory;
        return Failure(r, whole);
    }
    const avifImage* image = decoder->image;
    if (image->width == 0 || image->height == 0) return kBrokenData;
    pic->coded_width = pic->width = static_cast<long>(image->width);
    pic->coded_height = pic->height = static_cast<long>(image->height);
    if (image->transformFlags & AVIF_TRANSFORM_CLAP) {
        avifCropRect rect;
        avifDiagnostics diag;
        if (avifCropRectFromCleanApertureBox(&rect, &image->clap, image->width, image->height, &diag) &&
            rect.width > 0 && rect.height > 0) {
            pic->x0 = static_cast<long>(rect.x), pic->y0 = static_cast<long>(rect.y);
            pic->width = static_cast<long>(rect.width), pic->height = static_cast<long>(rect.height);
        }
    }
    if (image->transformFlags & AVIF_TRANSFORM_IROT) pic->angle = image->irot.angle & 3;
    if (image->transformFlags & AVIF_TRANSFORM_IMIR) pic->mirror = image->imir.axis & 1;
    pic->alpha = decoder->alphaPresent != 0;
    *out = std::move(d);
    return kOk;
}

// YUV to RGB in fixed point: the results of the reference library's float
// arithmetic within rounding. Samples are normalised as the range says (Y
// from black to white, Cb and Cr around their middle), then the matrix's Kr
// and Kb give R, G and B.
constexpr int kShift = 16;
constexpr int kChromaWeight = 16;  // upsampled chroma is 16 times a sample
// Chroma's coefficients carry 6 more bits, shifted out after the product: a
// 16-bit sample (for PQ, where a step of it shows) then errs by less than one.
// The products stay within 31 bits at 12 bits a sample.
constexpr int kChromaExtra = 6;

struct Matrix {
    bool identity = false;  // GBR stored as they are (lossless pictures)
    bool grey = false;      // no chroma planes
    int32_t y_offset = 0, uv_offset = 0;
    int32_t y = 0;                           // per Y step, in 1 / 2^kShift of an output level
    int32_t rv = 0, gu = 0, gv = 0, bu = 0;  // per 1/16 chroma step, in 1 / 2^(kShift + kChromaExtra)
    int32_t uv = 0;                          // identity: as rv
};

Matrix MatrixFor(int code, bool full, int depth, bool grey) {
    double kr = 0.299, kb = 0.114;  // BT.601, also for unspecified and unknown codes
    switch (code) {
    case 1:
        kr = 0.2126, kb = 0.0722;
        break;
    case 4:
        kr = 0.30, kb = 0.11;
        break;
    case 7:
        kr = 0.212, kb = 0.087;
        break;
    case 9:
    case 10:
        kr = 0.2627, kb = 0.0593;
        break;
    default:
        break;
    }
    Matrix m;
    m.identity = code == 0 && !grey;
    m.grey = grey;
    const int up = depth - 8;
    const double max = (1 << depth) - 1;
    const double y_range = full ? max : 219 << up;
    const double uv_range = m.identity ? y_range : full ? max : 224 << up;
    m.y_offset = full ? 0 : 16 << up;
    m.uv_offset = m.identity ? m.y_offset : 1 << (depth - 1);
    const double unit = 255.0 * (1 << kShift);
    m.y = static_cast<int32_t>(unit / y_range + 0.5);
    const double c = unit / uv_range / kChromaWeight * (1 << kChromaExtra);
    const double kg = 1 - kr - kb;
    m.uv = static_cast<int32_t>(c + 0.5);
    m.rv = static_cast<int32_t>(c * 2 * (1 - kr) + 0.5);
    m.bu = static_cast<int32_t>(c * 2 * (1 - kb) + 0.5);
    m.gu = static_cast<int32_t>(c * 2 * kb * (1 - kb) / kg + 0.5);
    m.gv = static_cast<int32_t>(c * 2 * kr * (1 - kr) / kg + 0.5);
    return m;
}

inline uint8_t Level(int32_t v) {
    v = (v + (1 << (kShift - 1))) >> kShift;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Where the pixels of the stored picture land on the canvas: each stored row
// starts at some pixel and steps by a fixed amount, as the turn and mirror say.
struct Placement {
    uint8_t* origin;   // stored pixel (0, 0)
    ptrdiff_t step_x;  // to the next stored pixel of a row
    ptrdiff_t step_y;  // to the next stored row
};

Placement PlacementOf(Canvas& canvas, const Picture& pic) {
    const long w = pic.width, h = pic.height;
    const long ow = canvas.width(), oh = canvas.height();
    const ptrdiff_t px = canvas.bits() / 8, row = -static_cast<ptrdiff_t>(canvas.stride());
    // Output (x, y) of stored (0, 0), and the output steps of stored x and y.
    long x0 = 0, y0 = 0, dxx = 1, dxy = 0, dyx = 0, dyy = 1;
    switch (pic.angle) {
    case 1:  // a quarter anticlockwise: stored (x, y) to (y, w - 1 - x)
        x0 = 0, y0 = w - 1, dxx = 0, dxy = -1, dyx = 1, dyy = 0;
        break;
    case 2:
        x0 = w - 1, y0 = h - 1, dxx = -1, dxy = 0, dyx = 0, dyy = -1;
        break;
    case 3:  // a quarter clockwise: stored (x, y) to (h - 1 - y, x)
        x0 = h - 1, y0 = 0, dxx = 0, dxy = 1, dyx = -1, dyy = 0;
        break;
    default:
        break;
    }
    if (pic.mirror == 0) y0 = oh - 1 - y0, dxy = -dxy, dyy = -dyy;
    if (pic.mirror == 1) x0 = ow - 1 - x0, dxx = -dxx, dyx = -dyx;
    return {canvas.Row(y0) + x0 * px, dxx * px + dxy * row, dyx * px + dyy * row};
}

// A row of chroma upsampled to the luma's width, 16 times a sample: the
// bilinear weights 9, 3, 3, 1 of the nearest four samples for 4:2:0 (3 and 1
// across for 4:2:2), the sample itself where there is no neighbour beyond the
// edge, as libavif's reference path weighs them.
template <class T>
void UpsampleRow(const T* nearer, const T* farther, long w, int shift_x, bool vertical, int32_t* out) {
    const long cw = shift_x ? (w + 1) >> 1 : w;
    for (long i = 0; i < cw; ++i) {
        // Vertical first: 3 parts of the nearer row, 1 of the farther.
        const int v = vertical ? 3 * nearer[i] + farther[i] : 4 * nearer[i];
        out[i] = v;
    }
    if (!shift_x) {
        for (long i = cw - 1; i >= 0; --i) out[i] *= 4;
        return;
    }
    // Across, in place from the right: output i takes chroma i >> 1 and its
    // neighbour on i's side.
    for (long i = w - 1; i >= 0; --i) {
        const long c = i >> 1;
        const long n = (i & 1) ? (c + 1 < cw ? c + 1 : c) : (c > 0 ? c - 1 : c);
        out[w + i] = 3 * out[c] + out[n];
    }
    std::memmove(out, out + w, static_cast<size_t>(w) * sizeof(int32_t));
}

struct Planes {
    const uint8_t* data[3];
    ptrdiff_t stride[3];
    long width, height;    // the coded picture's
    long x0, y0;           // where the shown rectangle starts in it
    int shift_x, shift_y;  // chroma subsampling
};

Planes ColourPlanes(const avifImage& image, const Picture& pic) {
    const int shift_x = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 || image.yuvFormat == AVIF_PIXEL_FORMAT_YUV422;
    const int shift_y = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420;
    return {{image.yuvPlanes[0], image.yuvPlanes[1], image.yuvPlanes[2]},
            {ptrdiff_t(image.yuvRowBytes[0]), ptrdiff_t(image.yuvRowBytes[1]), ptrdiff_t(image.yuvRowBytes[2])},
            pic.coded_width,
            pic.coded_height,
            pic.x0,
            pic.y0,
            shift_x,
            shift_y};
}

Planes AlphaPlane(const avifImage& image, const Picture& pic) {
    return {{image.alphaPlane, nullptr, nullptr},
            {ptrdiff_t(image.alphaRowBytes), 0, 0},
            pic.coded_width,
            pic.coded_height,
            pic.x0,
            pic.y0,
            0,
            0};
}

// A 16-bit sample of a value in 1 / 2^kShift of an 8-bit level (65535 is 255 x 257).
inline uint16_t Level16(int32_t v) {
    if (v <= 0) return 0;
    const int64_t r = (int64_t(v) * 257 + (1 << (kShift - 1))) >> kShift;
    return static_cast<uint16_t>(r > 65535 ? 65535 : r);
}

// Where converted pixels go: the canvas, placed, in 8 bits (B, G, R, A)...
struct ToCanvas {
    Placement at;
    uint8_t* Row(long y) const { return at.origin + y * at.step_y; }
    ptrdiff_t Step() const { return at.step_x; }
    static void Put(uint8_t* d, int32_t r, int32_t g, int32_t b) { d[0] = Level(b), d[1] = Level(g), d[2] = Level(r); }
    static void PutAlpha(uint8_t* d, int32_t a) { d[3] = Level(a); }
    static void Straighten(uint8_t* d);
};

// ... or a stripe of 16-bit R, G, B (A) samples from row `first` on, stored
// order, for a colour conversion that wants more than 8 bits.
struct ToSamples {
    uint16_t* base;
    long first, width;
    int channels;
    uint8_t* Row(long y) const { return reinterpret_cast<uint8_t*>(base + (y - first) * width * channels); }
    ptrdiff_t Step() const { return channels * static_cast<ptrdiff_t>(sizeof(uint16_t)); }
    static void Put(uint8_t* d, int32_t r, int32_t g, int32_t b) {
        uint16_t* s = reinterpret_cast<uint16_t*>(d);
        s[0] = Level16(r), s[1] = Level16(g), s[2] = Level16(b);
    }
    static void PutAlpha(uint8_t* d, int32_t a) { reinterpret_cast<uint16_t*>(d)[3] = Level16(a); }
    static void Straighten(uint8_t* d);
};

// Converts stored rows [y_begin, y_end) of w pixels (of the shown rectangle)
// into the sink; chroma is a scratch row of the caller's. Chroma is
// upsampled across the coded picture's whole rows, so that the rectangle's
// edges lean on their neighbours outside it as the whole picture's would.
template <class T, class Sink>
void ConvertRows(const Planes& p, const Matrix& m, long w, long y_begin, long y_end, const Sink& sink,
                 std::vector<int32_t>& chroma) {
    const long cw = p.width;
    chroma.resize(static_cast<size_t>(cw) * 4);
    int32_t* const u = chroma.data();
    int32_t* const v = u + 2 * cw;
    const int32_t centre = m.uv_offset * kChromaWeight;
    const long chroma_rows = p.shift_y ? (p.height + 1) >> 1 : p.height;
    const ptrdiff_t step = sink.Step();
    for (long y = y_begin; y < y_end; ++y) {
        const long yc = y + p.y0;  // the row in the coded picture
        const T* ys = reinterpret_cast<const T*>(p.data[0] + yc * p.stride[0]) + p.x0;
        uint8_t* d = sink.Row(y);
        if (m.grey) {
            for (long x = 0; x < w; ++x, d += step) {
                const int32_t g = (ys[x] - m.y_offset) * m.y;
                Sink::Put(d, g, g, g);
            }
            continue;
        }
        // The chroma row of this luma row and, for 4:2:0, the one it leans
        // towards (none past the edges).
        const long cy = yc >> p.shift_y;
        long farther = cy;
        if (p.shift_y) farther = (yc & 1) ? (cy + 1 < chroma_rows ? cy + 1 : cy) : (cy > 0 ? cy - 1 : cy);
        for (int k = 1; k <= 2; ++k) {
            const T* nearer = reinterpret_cast<const T*>(p.data[k] + cy * p.stride[k]);
            const T* other = reinterpret_cast<const T*>(p.data[k] + farther * p.stride[k]);
            UpsampleRow(nearer, other, cw, p.shift_x, p.shift_y != 0, k == 1 ? u : v);
        }
        const int32_t* us = u + p.x0;
        const int32_t* vs = v + p.x0;
        for (long x = 0; x < w; ++x, d += step) {
            const int32_t yy = (ys[x] - m.y_offset) * m.y;
            const int32_t cb = us[x] - centre, cr = vs[x] - centre;
            if (m.identity)
                Sink::Put(d, (cr * m.uv) >> kChromaExtra, yy, (cb * m.uv) >> kChromaExtra);
            else
                Sink::Put(d, yy + ((cr * m.rv) >> kChromaExtra), yy - ((cb * m.gu + cr * m.gv) >> kChromaExtra),
                          yy + ((cb * m.bu) >> kChromaExtra));
        }
    }
}

// Alpha beside the colour of each pixel of the sink, at full range.
template <class T, class Sink>
void AlphaRows(const Planes& p, const Matrix& m, long w, long y_begin, long y_end, const Sink& sink) {
    const ptrdiff_t step = sink.Step();
    for (long y = y_begin; y < y_end; ++y) {
        const T* a = reinterpret_cast<const T*>(p.data[0] + (y + p.y0) * p.stride[0]) + p.x0;
        uint8_t* d = sink.Row(y);
        for (long x = 0; x < w; ++x, d += step) Sink::PutAlpha(d, (a[x] - m.y_offset) * m.y);
    }
}

// A premultiplied picture's colour brought back to straight: each channel
// divided by the pixel's alpha (none where it is fully transparent).
template <class Sink>
void StraightenRows(long w, long y_begin, long y_end, const Sink& sink) {
    const ptrdiff_t step = sink.Step();
    for (long y = y_begin; y < y_end; ++y) {
        uint8_t* d = sink.Row(y);
        for (long x = 0; x < w; ++x, d += step) Sink::Straighten(d);
    }
}

template <class T>
void Straightened(T* c, uint32_t top) {
    const uint32_t a = c[3];
    if (a == 0 || a == top) return;
    for (int k = 0; k < 3; ++k) c[k] = static_cast<T>(std::min<uint32_t>(top, (c[k] * top + a / 2) / a));
}

void ToCanvas::Straighten(uint8_t* d) {
    // The canvas holds B, G, R, A: the three before alpha.
    Straightened(d, 255);
}

void ToSamples::Straighten(uint8_t* d) { Straightened(reinterpret_cast<uint16_t*>(d), 65535); }

// Rows converted at a time between progress reports.
constexpr long kStripeRows = 128;

// The conversion of one band of stored rows, in stripes; stop is set when the
// host asked to stop (checked between stripes).
struct Band {
    long begin = 0, end = 0;
    std::vector<int32_t> chroma;
    std::vector<uint16_t> samples;  // a stripe, for a conversion from 16 bits
    std::vector<uint8_t> row;       // a converted row on its way to its place
};

struct Conversion {
    Planes planes, aplanes;
    Matrix m, am;
    Placement at;
    long width;
    int depth;
    bool alpha;
    bool premultiplied;

    const ColourConversion* wide;  // from 16-bit samples, or none

    template <class Sink>
    void Rows(Band& band, const Sink& sink, long y, long end) const {
        if (depth == 8)
            ConvertRows<uint8_t>(planes, m, width, y, end, sink, band.chroma);
        else
            ConvertRows<uint16_t>(planes, m, width, y, end, sink, band.chroma);
        if (!alpha) return;
        // Colour and alpha share the depth of the picture.
        if (depth == 8)
            AlphaRows<uint8_t>(aplanes, am, width, y, end, sink);
        else
            AlphaRows<uint16_t>(aplanes, am, width, y, end, sink);
        if (premultiplied) StraightenRows(width, y, end, sink);
    }

    void Rows(Band& band, long y, long end) const {
        if (!wide) return Rows(band, ToCanvas{at}, y, end);
        const int channels = alpha ? 4 : 3;
        const ToSamples samples{band.samples.data(), y, width, channels};
        Rows(band, samples, y, end);
        const size_t bytes = static_cast<size_t>(channels);  // BGR or BGRA out
        for (long r = y; r < end; ++r) {
            wide->Convert(samples.Row(r), band.row.data(), width);
            uint8_t* d = at.origin + r * at.step_y;
            for (long x = 0; x < width; ++x, d += at.step_x) std::memcpy(d, band.row.data() + x * bytes, bytes);
        }
    }
};

// The rows are cut into bands, one for each of dav1d's threads, converted on
// the plug-in's kept threads and the caller's; with no thread to be had the
// caller converts them all.
int Convert(const Picture& pic, const avifImage& image, const ColourConversion* wide, Canvas& canvas) {
    const bool grey = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
    const int depth = static_cast<int>(image.depth);
    const bool alpha = pic.alpha;
    Conversion c{ColourPlanes(image, pic),
                 {},
                 MatrixFor(image.matrixCoefficients, image.yuvRange == AVIF_RANGE_FULL, depth, grey),
                 {},
                 PlacementOf(canvas, pic),
                 pic.width,
                 depth,
                 alpha,
                 alpha && image.alphaPremultiplied,
                 wide};
    // libavif hands alpha out at full range, whatever its AV1 picture said.
    if (alpha) c.am = MatrixFor(0, true, depth, true), c.aplanes = AlphaPlane(image, pic);
    const long h = pic.height;
    const long threads = std::min<long>(ThreadsFor(pic.width, pic.height), (h + kStripeRows - 1) / kStripeRows);
    std::vector<Band> bands(static_cast<size_t>(threads));
    for (long i = 0; i < threads; ++i) {
        bands[i].begin = h * i / threads, bands[i].end = h * (i + 1) / threads;
        bands[i].chroma.resize(static_cast<size_t>(pic.coded_width) * 4);
        if (wide) {
            bands[i].samples.resize(static_cast<size_t>(pic.width) * 4 * kStripeRows);
            bands[i].row.resize(static_cast<size_t>(pic.width) * 4);
        }
    }
    // Each band a task of the plug-in's kept threads, the caller's among
    // them: the host hears of each band done, one call for each whichever
    // threads ended them at once, and once it says stop every band ends at
    // its next stripe.
    std::atomic<bool> stop{false};
    long told = 0;
    const auto tell = [&](long done) {
        for (; told < done; ++told)
            if (!canvas.Tick(h + std::min(h - 1, h * (told + 1) / threads), 2 * h)) return false;
        return true;
    };
    const bool going = Workers::Get().Run(
        static_cast<unsigned>(threads), static_cast<unsigned>(threads),
        [&](unsigned i) {
            Band& band = bands[i];
            for (long y = band.begin; y < band.end && !stop; y += kStripeRows)
                c.Rows(band, y, std::min(band.end, y + kStripeRows));
        },
        [&](unsigned done) {
            if (tell(static_cast<long>(done))) return true;
            stop = true;
            return false;
        });
    // The last bands may end on other threads after the caller's last report.
    if (!going || !tell(threads)) return kAborted;
    return canvas.Tick(2 * h, 2 * h) ? kOk : kAborted;
}

// The sides as shown: a quarter turn trades them.
void ShownSize(const Picture& pic, long* width, long* height) {
    *width = pic.Turned() ? pic.height : pic.width;
    *height = pic.Turned() ? pic.width : pic.height;
}

}  // namespace

int AvifInfo(Bytes in, bool whole, Info* info) {
    DecoderHandle decoder;
    Picture pic;
    const int r = Parse(in, whole, &decoder, &pic);
    if (r != kOk) return r;
    ShownSize(pic, &info->width, &info->height);
    info->bits = pic.alpha ? kAlphaBits : kOpaqueBits;
    return kOk;
}

int AvifDecode(Bytes in, Canvas& canvas) {
    DecoderHandle handle;
    Picture pic;
    int r = Parse(in, true, &handle, &pic);
    if (r != kOk) return r;
    avifDecoder* decoder = handle.Get();
    // Our limits before libavif allocates the picture's planes: the coded
    // picture's, which it holds whole, crop or not.
    if (!SizeAcceptable(pic.coded_width, pic.coded_height) || pic.coded_width > long(kMaxSide) ||
        pic.coded_height > long(kMaxSide))
        return kNoMemory;
    decoder->maxThreads = ThreadsFor(pic.coded_width, pic.coded_height);
    long w, h;
    ShownSize(pic, &w, &h);
    r = canvas.Allocate(w, h, pic.alpha ? kAlphaBits : kOpaqueBits, 0, 0);
    if (r != kOk) return r;
    if (!canvas.Tick(0, 2 * pic.height)) return kAborted;
    r = Failure(avifDecoderNextImage(decoder), true);
    if (r != kOk) return r;
    const avifImage& image = *decoder->image;
    // The decoded picture is the one described (libavif brings each frame to
    // its item's ispe); its planes are those the conversion reads.
    if (long(image.width) != pic.coded_width || long(image.height) != pic.coded_height || !image.yuvPlanes[0] ||
        (image.yuvFormat != AVIF_PIXEL_FORMAT_YUV400 && (!image.yuvPlanes[1] || !image.yuvPlanes[2])) ||
        (pic.alpha && !image.alphaPlane) || (image.depth != 8 && image.depth != 10 && image.depth != 12))
        return kBrokenData;
    if (!canvas.Tick(pic.height, 2 * pic.height)) return kAborted;
    // A profile says what the colours are; else the code points (of the
    // container's nclx box, or of the AV1 stream where it has none). Either
    // converts from 16-bit samples: a wide space stretches an 8-bit step
    // into several, and a PQ picture's shadows need more steps than 8 bits
    // have.
    const Pixels layout = pic.alpha ? Pixels::kBgra : Pixels::kBgr;
    const Pixels samples = pic.alpha ? Pixels::kRgba16 : Pixels::kRgb16;
    const ColourConversion colour =
        image.icc.size ? ColourConversion::ToSrgb({image.icc.data, image.icc.size}, samples, layout)
                       : ColourConversion::FromCicp(image.colorPrimaries, image.transferCharacteristics, samples);
    r = Convert(pic, image, colour ? &colour : nullptr, canvas);
    if (r != kOk) return r;
    if (pic.alpha) canvas.WhitenTransparent();
    return kOk;
}

}  // namespace ifnorva
