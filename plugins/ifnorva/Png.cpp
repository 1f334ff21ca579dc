// PNG through libpng: every colour type expanded to BGR, or BGRA when the
// picture has an alpha channel or a transparent colour; an embedded colour
// profile (iCCP) converted to sRGB once the rows are in.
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

// The conversion of the picture's iCCP profile; libpng has read every chunk
// before the pixels.
ColourConversion ColourOf(const Job& job, int bits) {
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 size;
    if (!png_get_iCCP(job.png, job.info, &name, &compression, &profile, &size)) return {};
    const Pixels layout = bits == kAlphaBits ? Pixels::kBgra : Pixels::kBgr;
    return ColourConversion::ToSrgb({profile, size}, layout, layout);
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
