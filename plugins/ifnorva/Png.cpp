// PNG through libpng: every colour type expanded to BGR, or BGRA when the
// picture has an alpha channel or a transparent colour; an embedded colour
// profile (iCCP), or else its chromaticities and gamma (cHRM, gAMA),
// converted to sRGB once the rows are in.
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "Codec.h"

namespace ifnorva {
namespace {

struct Job {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Bytes in{};
    size_t pos = 0;
    int failure = kBrokenData;
    bool ran_out = false;
    ~Job() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void ReadData(png_structp png, png_bytep out, size_t n) {
    Job* job = static_cast<Job*>(png_get_io_ptr(png));
    if (n > job->in.size - job->pos) {
        job->ran_out = true;
        png_error(png, "truncated");
    }
    std::memcpy(out, job->in.data + job->pos, n);
    job->pos += n;
}

void Error(png_structp png, png_const_charp message) {
    Job* job = static_cast<Job*>(png_get_error_ptr(png));
    job->failure = std::strstr(message, "memory") ? kNoMemory : kBrokenData;
    png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp) {}

// Reads up to the pixels and sets the transformations. Nothing with a
// destructor lives between setjmp and return: png_error's longjmp skips
// nothing of ours.
int Open(Job& job, Info* info) {
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, Error, Warning);
    if (!job.png) return kNoMemory;
    job.info = png_create_info_struct(job.png);
    if (!job.info) return kNoMemory;
    if (setjmp(png_jmpbuf(job.png))) return job.failure;
    png_set_read_fn(job.png, &job, ReadData);
    png_read_info(job.png, job.info);
    png_uint_32 w, h;
    int depth, type;
    png_get_IHDR(job.png, job.info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(job.png, job.info, PNG_INFO_tRNS);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job.png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job.png);
    if (png_get_valid(job.png, job.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(job.png);
    if (depth == 16) png_set_scale_16(job.png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(job.png);
    png_set_bgr(job.png);
    info->width = static_cast<long>(w);
    info->height = static_cast<long>(h);
    info->bits = alpha ? kAlphaBits : kOpaqueBits;
    png_uint_32 xres, yres;
    int unit;
    if (png_get_pHYs(job.png, job.info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER) {
        info->xdpi =
            static_cast<unsigned>((uint64_t(xres) * kTenthMmPerInch + kTenthMmPerMetre / 2) / kTenthMmPerMetre);
        info->ydpi =
            static_cast<unsigned>((uint64_t(yres) * kTenthMmPerInch + kTenthMmPerMetre / 2) / kTenthMmPerMetre);
    }
    return kOk;
}

int ReadRows(Job& job, Canvas& canvas) {
    if (setjmp(png_jmpbuf(job.png))) return job.failure;
    const int passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != static_cast<size_t>(canvas.width()) * (canvas.bits() / 8))
        return kInternalError;
    const long h = canvas.height();
    // An interlaced picture comes in passes, each adding to the rows the
    // earlier ones left in the canvas.
    for (int pass = 0; pass < passes; ++pass) {
        for (long y = 0; y < h; ++y) {
            png_read_row(job.png, canvas.Row(y), nullptr);
            if (!canvas.Tick(pass * h + y + 1, passes * h)) return kAborted;
        }
    }
    return kOk;
}

// sRGB's white and primaries (x, y of each), and the gamma a PNG writer
// gives it; a picture that claims as much is shown as stored.
constexpr double kSrgbChromaticities[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr double kSrgbFileGamma = 1 / 2.2;
constexpr double kSameChromaticity = 0.001, kSameGamma = 0.02;
constexpr double kLeastFileGamma = 0.2, kMostFileGamma = 5;

// The conversion of the picture's colours, as its iCCP profile describes them
// or else its cHRM and gAMA; libpng has read every chunk before the pixels.
ColourConversion ColourOf(const Job& job, int bits) {
    const Pixels layout = bits == kAlphaBits ? Pixels::kBgra : Pixels::kBgr;
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 size;
    if (png_get_iCCP(job.png, job.info, &name, &compression, &profile, &size))
        return ColourConversion::ToSrgb({profile, size}, layout, layout);
    if (png_get_valid(job.png, job.info, PNG_INFO_sRGB)) return {};
    double xy[8];
    std::memcpy(xy, kSrgbChromaticities, sizeof xy);
    const bool chrm =
        png_get_cHRM(job.png, job.info, &xy[0], &xy[1], &xy[2], &xy[3], &xy[4], &xy[5], &xy[6], &xy[7]) != 0;
    double file_gamma = 0;
    // A gamma past these is no photo's: the chunk is ignored.
    const bool gama = png_get_gAMA(job.png, job.info, &file_gamma) != 0 && file_gamma >= kLeastFileGamma &&
                      file_gamma <= kMostFileGamma;
    if (!chrm && !gama) return {};
    bool srgb = !gama || std::fabs(file_gamma / kSrgbFileGamma - 1) <= kSameGamma;
    for (int i = 0; i < 8; ++i) srgb = srgb && std::fabs(xy[i] - kSrgbChromaticities[i]) <= kSameChromaticity;
    if (srgb) return {};
    return ColourConversion::FromChromaticities(xy, gama ? 1 / file_gamma : 0, layout);
}

}  // namespace

int PngInfo(Bytes in, bool whole, Info* info) {
    Job job;
    job.in = in;
    const int r = Open(job, info);
    // Open reads the chunks up to the first of the pixels.
    return job.ran_out && !whole ? kNeedMore : r;
}

int PngDecode(Bytes in, Canvas& canvas) {
    Job job;
    job.in = in;
    Info info;
    int r = Open(job, &info);
    if (r != kOk) return r;
    r = canvas.Allocate(info.width, info.height, info.bits, info.xdpi, info.ydpi);
    if (r != kOk) return r;
    if (!canvas.Tick(0, info.height)) return kAborted;
    r = ReadRows(job, canvas);
    if (r != kOk) return r;
    ColourOf(job, canvas.bits()).ConvertCanvas(canvas);
    canvas.WhitenTransparent();
    return kOk;
}

}  // namespace ifnorva
