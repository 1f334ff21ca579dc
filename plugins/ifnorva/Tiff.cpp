// TIFF through libtiff: the first page (directory 0), in strips or tiles,
// through libtiff's RGBA reader, which expands palettes, grey of either
// polarity, bilevel fax pages, 16-bit samples, YCbCr and CMYK inks; BGRA where
// the page has an alpha sample. CMYK pages that reader cannot take as they
// need (16-bit inks, inks with a profile of their own) are read here strip by
// strip. The Orientation tag is applied as EXIF's is for JPEG; an embedded ICC
// profile converts the colours to sRGB.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <tiffio.h>

#include "Codec.h"

namespace ifnorva {
namespace {

// libtiff's largest single block (a strip's buffer, a tag's array): a hostile
// count must not reach for gigabytes, and no strip a 32-bit process can show
// beside its picture needs more.
constexpr tmsize_t kMaxLibraryBlock = tmsize_t(1) << 28;
// Rows are converted in bands of about this many pixels (4 MB of RGBA), or
// whole strips or tiles where those are taller: libtiff decodes a strip from
// its start for each band that reads a part of it.
constexpr uint64_t kBandPixels = uint64_t(1) << 20;
constexpr int kBgraBytes = 4, kBgrBytes = 3;
constexpr unsigned kFullSample = 255;
// Resolution units of the tag.
constexpr uint16_t kPerInch = RESUNIT_INCH, kPerCentimetre = RESUNIT_CENTIMETER;
constexpr float kMaxResolution = 1e6f;

// The picture's bytes: a span in memory, or a reader of the file.
class MemoryReader : public Reader {
public:
    explicit MemoryReader(Bytes in) : in_(in) {}
    uint64_t size() const override { return in_.size; }
    size_t ReadAt(uint64_t offset, void* out, size_t n) const override {
        if (offset >= in_.size) return 0;
        const uint64_t left = in_.size - offset;
        if (n > left) n = static_cast<size_t>(left);
        std::memcpy(out, in_.data + offset, n);
        return n;
    }

private:
    Bytes in_;
};

struct Job {
    const Reader* reader = nullptr;
    const uint8_t* mapped = nullptr;  // the whole picture in memory, handed to libtiff as is
    uint64_t pos = 0;
    bool ran_out = false;
    int failure = kBrokenData;
    TIFF* tif = nullptr;
    ~Job() {
        if (tif) TIFFClose(tif);
    }
};

tmsize_t Read(thandle_t h, void* out, tmsize_t n) {
    Job* job = static_cast<Job*>(h);
    if (n <= 0) return 0;
    const size_t got = job->reader->ReadAt(job->pos, out, static_cast<size_t>(n));
    if (got < static_cast<size_t>(n)) job->ran_out = true;
    job->pos += got;
    return static_cast<tmsize_t>(got);
}

tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }

toff_t Seek(thandle_t h, toff_t offset, int whence) {
    Job* job = static_cast<Job*>(h);
    if (whence == SEEK_CUR) offset += job->pos;
    if (whence == SEEK_END) offset += job->reader->size();
    job->pos = offset;
    return offset;
}

int Close(thandle_t) { return 0; }

toff_t Size(thandle_t h) { return static_cast<Job*>(h)->reader->size(); }

int Map(thandle_t h, void** base, toff_t* size) {
    Job* job = static_cast<Job*>(h);
    if (!job->mapped) return 0;
    *base = const_cast<uint8_t*>(job->mapped);
    *size = job->reader->size();
    return 1;
}

void Unmap(thandle_t, void*, toff_t) {}

// Nothing is printed or shown; a failure is remembered as no memory or as
// broken data.
int Error(TIFF*, void* user, const char*, const char* format, va_list) {
    Job* job = static_cast<Job*>(user);
    if (std::strstr(format, "emory")) job->failure = kNoMemory;
    return 1;
}

int Warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

int Open(Job& job) {
    // The process-wide handlers serve what comes before a handle exists.
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return kNoMemory;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryBlock);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Error, &job);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Warning, &job);
    job.tif = TIFFClientOpenExt("", "r", &job, Read, Write, Seek, Close, Size, Map, Unmap, options.get());
    // CCITT RLE/W aligns its rows to 16-bit words of memory, not of the data:
    // read in place, the same bytes decoded differently wherever the host's
    // block lay. Its strips are read into libtiff's own (aligned) blocks.
    uint16_t compression = COMPRESSION_NONE;
    if (job.tif && job.mapped && TIFFGetField(job.tif, TIFFTAG_COMPRESSION, &compression) == 1 &&
        compression == COMPRESSION_CCITTRLEW) {
        TIFFClose(job.tif);
        job.mapped = nullptr;
        job.pos = 0;
        job.tif = TIFFClientOpenExt("", "r", &job, Read, Write, Seek, Close, Size, Map, Unmap, options.get());
    }
    return job.tif ? kOk : job.failure;
}

// libtiff's RGBA reader of the page, ended on destruction.
struct Image {
    TIFFRGBAImage img{};
    bool begun = false;
    ~Image() {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

int Begin(Job& job, Image& image) {
    char message[1024];
    if (!TIFFRGBAImageOK(job.tif, message)) return kBrokenData;
    image.begun = TIFFRGBAImageBegin(&image.img, job.tif, 1, message) != 0;
    return image.begun ? kOk : job.failure;
}

int OrientationOf(const TIFFRGBAImage& img) {
    return img.orientation >= kUpright && img.orientation <= kTurnedLeft ? static_cast<int>(img.orientation)
                                                                         : static_cast<int>(kUpright);
}

unsigned Dpi(float resolution, uint16_t unit) {
    if (!(resolution > 0 && resolution < kMaxResolution)) return 0;
    if (unit == kPerInch) return static_cast<unsigned>(resolution + 0.5f);
    if (unit == kPerCentimetre) return static_cast<unsigned>(resolution * kTenthMmPerInch / kTenthMmPerCm + 0.5f);
    return 0;
}

void Density(TIFF* tif, unsigned* xdpi, unsigned* ydpi) {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) != 1) x = 0;
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) != 1) y = x;
    *xdpi = Dpi(x, unit);
    *ydpi = Dpi(y, unit);
}

// The page's embedded ICC profile; none when it has none.
Bytes ProfileOf(TIFF* tif) {
    uint32_t n = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &n, &data) != 1 || !data) return {nullptr, 0};
    return {static_cast<const uint8_t*>(data), n};
}

// The colour space an ICC profile's header names.
bool ProfileSpaceIs(Bytes icc, const char (&space)[5]) {
    constexpr size_t kSpaceAt = 16;
    return icc.size >= kSpaceAt + 4 && std::memcmp(icc.data + kSpaceAt, space, 4) == 0;
}

// A CMYK page read here rather than by libtiff's RGBA reader: 16-bit inks
// (which it refuses), or 8-bit ones with a CMYK profile (which it would turn
// into RGB by plain arithmetic first). Any samples after the four inks are
// left out, as that reader leaves them.
struct Inks {
    bool own = false;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0;
    int orientation = kUpright;
};
constexpr uint16_t kMaxInkSamples = 8;

Inks InksOf(TIFF* tif) {
    Inks inks;
    uint16_t photometric = 0, inkset = INKSET_CMYK, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1 || photometric != PHOTOMETRIC_SEPARATED) return inks;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &inks.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &inks.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (inkset != INKSET_CMYK || planar != PLANARCONFIG_CONTIG || inks.samples < 4 || inks.samples > kMaxInkSamples)
        return inks;
    if (inks.bits != 16 && !(inks.bits == 8 && ProfileSpaceIs(ProfileOf(tif), "CMYK"))) return inks;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &inks.width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &inks.height) != 1)
        return inks;
    inks.orientation = orientation >= kUpright && orientation <= kTurnedLeft ? static_cast<int>(orientation)
                                                                             : static_cast<int>(kUpright);
    inks.own = true;
    return inks;
}

// The page as the host gets it: turned by the orientation.
int Describe(Job& job, Image& image, Inks& inks, Info* info) {
    int r = Open(job);
    if (r != kOk) return r;
    inks = InksOf(job.tif);
    uint32_t width = inks.width, height = inks.height;
    int orientation = inks.orientation;
    info->bits = kOpaqueBits;
    if (!inks.own) {
        r = Begin(job, image);
        if (r != kOk) return r;
        const TIFFRGBAImage& img = image.img;
        width = img.width, height = img.height, orientation = OrientationOf(img);
        info->bits = img.alpha ? kAlphaBits : kOpaqueBits;
    }
    const bool turned = SwapsSides(orientation);
    const long w = static_cast<long>(width > 0x7fffffffu ? 0x7fffffffu : width);
    const long h = static_cast<long>(height > 0x7fffffffu ? 0x7fffffffu : height);
    info->width = turned ? h : w;
    info->height = turned ? w : h;
    Density(job.tif, &info->xdpi, &info->ydpi);
    if (turned) std::swap(info->xdpi, info->ydpi);
    return kOk;
}

// Rows per band: a whole number of strips or tiles.
long BandRows(TIFF* tif, long w, long h) {
    uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    if (unit == 0 || unit > static_cast<uint32_t>(h)) unit = static_cast<uint32_t>(h);
    uint64_t rows = kBandPixels / static_cast<uint64_t>(w) / unit * unit;
    if (rows < unit) rows = unit;
    return rows > static_cast<uint64_t>(h) ? h : static_cast<long>(rows);
}

// libtiff's RGBA reader premultiplies unassociated alpha of RGB pages, which
// then loses most of a colour where alpha is small: contiguous 8- and 16-bit
// RGB with such alpha are packed here as stored instead (16 bits through
// libtiff's own table to 8), in the form of libtiff's own put routines.
void PutStraight8(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromskew,
                  int32_t toskew, unsigned char* pp) {
    const int spp = img->samplesperpixel;
    for (; h > 0; --h, cp += toskew, pp += fromskew * spp)
        for (uint32_t x = w; x > 0; --x, pp += spp)
            *cp++ = uint32_t(pp[0]) | uint32_t(pp[1]) << 8 | uint32_t(pp[2]) << 16 | uint32_t(pp[3]) << 24;
}

void PutStraight16(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromskew,
                   int32_t toskew, unsigned char* pp) {
    const int spp = img->samplesperpixel;
    const uint8_t* to8 = img->Bitdepth16To8;
    const uint16_t* wp = reinterpret_cast<const uint16_t*>(pp);
    for (; h > 0; --h, cp += toskew, wp += fromskew * spp)
        for (uint32_t x = w; x > 0; --x, wp += spp)
            *cp++ = uint32_t(to8[wp[0]]) | uint32_t(to8[wp[1]]) << 8 | uint32_t(to8[wp[2]]) << 16 |
                    uint32_t(to8[wp[3]]) << 24;
}

// Takes over libtiff's premultiplying routine where PutStraight* serve;
// whether it did.
bool PutUnassociatedStraight(TIFFRGBAImage& img) {
    if (img.alpha != EXTRASAMPLE_UNASSALPHA || img.photometric != PHOTOMETRIC_RGB || !img.isContig ||
        img.samplesperpixel < 4 || !img.put.contig)
        return false;
    if (img.bitspersample == 8) {
        img.put.contig = PutStraight8;
        return true;
    }
    if (img.bitspersample == 16 && img.Bitdepth16To8) {
        img.put.contig = PutStraight16;
        return true;
    }
    return false;
}

// Whether libtiff's RGBA pixels carry premultiplied colour: it premultiplies
// unassociated alpha of colour pages (but for those PutStraight* take), and
// hands grey (and palette) samples on as they are stored.
bool Premultiplied(const TIFFRGBAImage& img, bool straight) {
    if (img.alpha == EXTRASAMPLE_ASSOCALPHA) return true;
    return !straight && img.photometric != PHOTOMETRIC_MINISBLACK && img.photometric != PHOTOMETRIC_MINISWHITE &&
           img.photometric != PHOTOMETRIC_PALETTE;
}

// Copies n stored rows of libtiff's RGBA, the first stored row y0, to where
// the orientation puts them, as BGR or BGRA with straight alpha. Stored rows
// are w pixels wide, h rows in all.
void Place(const uint32_t* rgba, long n, long y0, long w, long h, int o, bool premultiplied, Canvas& c) {
    const bool alpha = c.bits() == kAlphaBits;
    const long bytes = alpha ? kBgraBytes : kBgrBytes;
    for (long i = 0; i < n; ++i) {
        const long y = y0 + i;
        // The first pixel's place and the step to the next: along an output
        // row, or for the transposing orientations down or up a column.
        uint8_t* d;
        ptrdiff_t step;
        if (!SwapsSides(o)) {
            const bool upside_down = o == kUpsideDown || o == kFlipped;
            const bool mirrored = o == kMirrored || o == kUpsideDown;
            d = c.Row(upside_down ? h - 1 - y : y) + (mirrored ? (w - 1) * bytes : 0);
            step = mirrored ? -bytes : bytes;
        } else {
            const bool down = o == kTransposed || o == kTurnedRight;  // output row grows with stored x
            const bool right = o == kTransposed || o == kTurnedLeft;  // output column grows with stored y
            d = c.Row(down ? 0 : w - 1) + (right ? y : h - 1 - y) * bytes;
            step = down ? -c.stride() : c.stride();
        }
        const uint32_t* s = rgba + static_cast<size_t>(i) * static_cast<size_t>(w);
        for (long x = 0; x < w; ++x, d += step) {
            const uint32_t p = s[x];
            unsigned r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
            if (alpha) {
                const unsigned a = TIFFGetA(p);
                if (a == 0) {
                    r = g = b = 0;
                } else if (premultiplied && a < kFullSample) {
                    auto straight = [a](unsigned v) {
                        const unsigned s = (v * kFullSample + a / 2) / a;
                        return s > kFullSample ? kFullSample : s;
                    };
                    r = straight(r), g = straight(g), b = straight(b);
                }
                d[3] = static_cast<uint8_t>(a);
            }
            d[0] = static_cast<uint8_t>(b);
            d[1] = static_cast<uint8_t>(g);
            d[2] = static_cast<uint8_t>(r);
        }
    }
}

// The inks of a pixel as 8-bit CMYK (the first four samples).
void NarrowInks(const uint8_t* in, uint16_t bits, uint16_t samples, uint8_t* out, long pixels) {
    if (bits == 8) {
        for (long i = 0; i < pixels; ++i, in += samples, out += 4) std::memcpy(out, in, 4);
        return;
    }
    for (long i = 0; i < pixels; ++i, in += 2 * samples, out += 4) {
        uint16_t v[4];
        std::memcpy(v, in, sizeof v);
        // Rounded to the nearest of 255 steps.
        for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((v[c] * 255u + 32767u) / 65535u);
    }
}

// 8-bit inks to libtiff's packed RGBA, through the profile's conversion or,
// without one, by the plain arithmetic of libtiff's RGBA reader.
void InksToRgba(const ColourConversion& colour, const uint8_t* cmyk, uint8_t* bgr, uint32_t* rgba, long pixels) {
    if (colour) {
        colour.Convert(cmyk, bgr, pixels);
        for (long i = 0; i < pixels; ++i, bgr += 3)
            rgba[i] = uint32_t(bgr[2]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[0]) << 16 | 0xff000000u;
        return;
    }
    for (long i = 0; i < pixels; ++i, cmyk += 4) {
        const unsigned k = kFullSample - cmyk[3];
        const unsigned r = k * (kFullSample - cmyk[0]) / kFullSample, g = k * (kFullSample - cmyk[1]) / kFullSample,
                       b = k * (kFullSample - cmyk[2]) / kFullSample;
        rgba[i] = r | g << 8 | b << 16 | 0xff000000u;
    }
}

// A CMYK page of Inks, a band of strips or a row of tiles at a time.
int DecodeInks(Job& job, const Inks& inks, Canvas& canvas) {
    TIFF* tif = job.tif;
    const long w = static_cast<long>(inks.width), h = static_cast<long>(inks.height);
    const uint64_t pixel = uint64_t(inks.bits / 8) * inks.samples, row = pixel * static_cast<uint64_t>(w);
    const bool tiled = TIFFIsTiled(tif) != 0;
    uint32_t tile_w = inks.width, unit = 0;
    if (tiled) {
        if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w) != 1 || TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit) != 1 ||
            tile_w == 0 || unit == 0)
            return kBrokenData;
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
        if (unit == 0 || unit > inks.height) unit = inks.height;
    }
    const long rows = static_cast<long>(std::min<uint64_t>(unit, inks.height));
    const uint64_t band_bytes = row * static_cast<uint64_t>(rows), tile_bytes = pixel * tile_w * unit;
    if (band_bytes > uint64_t(kMaxLibraryBlock) || (tiled && tile_bytes > uint64_t(kMaxLibraryBlock))) return kNoMemory;
    std::vector<uint8_t> band(static_cast<size_t>(band_bytes)), tile(tiled ? static_cast<size_t>(tile_bytes) : 0);
    const size_t band_pixels = static_cast<size_t>(w) * static_cast<size_t>(rows);
    std::vector<uint8_t> cmyk(band_pixels * 4), bgr(band_pixels * 3);
    std::vector<uint32_t> rgba(band_pixels);
    const ColourConversion colour = ColourConversion::ToSrgb(ProfileOf(tif), Pixels::kCmyk, Pixels::kBgr);
    for (long y0 = 0; y0 < h; y0 += rows) {
        const long n = std::min(rows, h - y0);
        const tmsize_t want = static_cast<tmsize_t>(row * static_cast<uint64_t>(n));
        if (!tiled) {
            if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, static_cast<uint32_t>(y0), 0), band.data(), want) !=
                want)
                return job.failure;
        } else {
            for (uint32_t x0 = 0; x0 < inks.width; x0 += tile_w) {
                const tmsize_t got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, static_cast<uint32_t>(y0), 0, 0),
                                                         tile.data(), static_cast<tmsize_t>(tile_bytes));
                if (got != static_cast<tmsize_t>(tile_bytes)) return job.failure;
                const size_t across = static_cast<size_t>(pixel * std::min(tile_w, inks.width - x0));
                for (long i = 0; i < n; ++i)
                    std::memcpy(&band[static_cast<size_t>(row * i + pixel * x0)],
                                &tile[static_cast<size_t>(pixel * tile_w * i)], across);
            }
        }
        const long pixels = w * n;
        NarrowInks(band.data(), inks.bits, inks.samples, cmyk.data(), pixels);
        InksToRgba(colour, cmyk.data(), bgr.data(), rgba.data(), pixels);
        Place(rgba.data(), n, y0, w, h, inks.orientation, false, canvas);
        if (!canvas.Tick(y0 + n, h)) return kAborted;
    }
    return kOk;
}

// An RGB or grey page through its embedded profile, when the profile is of the
// page's kind of colours: the canvas's grey is read from its green.
void ApplyProfile(TIFF* tif, uint16_t photometric, Canvas& canvas) {
    const Bytes icc = ProfileOf(tif);
    if (!icc.data) return;
    const Pixels layout = canvas.bits() == kAlphaBits ? Pixels::kBgra : Pixels::kBgr;
    if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE) {
        ColourConversion::ToSrgb(icc, layout, layout).ConvertCanvas(canvas);
        return;
    }
    const ColourConversion colour = ColourConversion::ToSrgb(icc, Pixels::kGrey, layout);
    if (!colour) return;
    const long w = canvas.width(), step = canvas.bits() / 8;
    std::vector<uint8_t> grey(static_cast<size_t>(w));
    for (long y = 0; y < canvas.height(); ++y) {
        uint8_t* row = canvas.Row(y);
        for (long x = 0; x < w; ++x) grey[x] = row[x * step + 1];
        colour.Convert(grey.data(), row, w);
    }
}

}  // namespace

int TiffInfo(Bytes in, bool whole, Info* info) {
    const MemoryReader reader(in);
    return TiffInfoAt(reader, info, whole);
}

int TiffInfoAt(const Reader& reader, Info* info, bool whole) {
    Job job;
    job.reader = &reader;
    Image image;
    Inks inks;
    const int r = Describe(job, image, inks, info);
    return job.ran_out && !whole ? kNeedMore : r;
}

int TiffDecode(Bytes in, Canvas& canvas) {
    const MemoryReader reader(in);
    Job job;
    job.reader = &reader;
    job.mapped = in.data;
    Image image;
    Inks inks;
    Info info;
    int r = Describe(job, image, inks, &info);
    if (r != kOk) return r;
    TIFFRGBAImage& img = image.img;
    const uint32_t width = inks.own ? inks.width : img.width, height = inks.own ? inks.height : img.height;
    if (width > 0x7fffffffu || height > 0x7fffffffu) return kNoMemory;
    const long w = static_cast<long>(width), h = static_cast<long>(height);
    if (!SizeAcceptable(w, h)) return kNoMemory;
    r = canvas.Allocate(info.width, info.height, info.bits, info.xdpi, info.ydpi);
    if (r != kOk) return r;
    if (!canvas.Tick(0, h)) return kAborted;
    if (inks.own) return DecodeInks(job, inks, canvas);
    const int orientation = OrientationOf(img);
    // The stored order: Place turns the rows, all eight ways (libtiff's own
    // turning only flips).
    img.req_orientation = img.orientation;
    const bool premultiplied = Premultiplied(img, PutUnassociatedStraight(img));
    const long band = BandRows(job.tif, w, h);
    std::vector<uint32_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(band));
    for (long y0 = 0; y0 < h; y0 += band) {
        const long n = h - y0 < band ? h - y0 : band;
        img.row_offset = static_cast<int>(y0);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, rgba.data(), img.width, static_cast<uint32_t>(n))) return job.failure;
        Place(rgba.data(), n, y0, w, h, orientation, premultiplied, canvas);
        if (!canvas.Tick(y0 + n, h)) return kAborted;
    }
    ApplyProfile(job.tif, img.photometric, canvas);
    canvas.WhitenTransparent();
    return kOk;
}

}  // namespace ifnorva
