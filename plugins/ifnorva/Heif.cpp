// HEIF (HEIC) through libheif and libde265, loaded at run time: the primary
// image, its rotation and mirroring applied by libheif, grids put together,
// 10 bits reduced to 8, the alpha image as straight alpha; an embedded ICC
// profile or colour described by code points (nclx) converted to sRGB.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Codec.h"
#include "HeifLibrary.h"

namespace ifnorva {
namespace {

// libheif decodes a grid's tiles in threads of its own (libde265 decodes each
// picture's rows in workers of its own, as many, in our build of libheif): as
// many as the machine has, 8 at most.
constexpr unsigned kMaxThreads = 8;

int Failure(const heif_error& e) {
    if (e.code == heif_error_Memory_allocation_error || e.subcode == heif_suberror_Security_limit_exceeded)
        return kNoMemory;
    return kBrokenData;
}

// The file read, its primary image's handle taken; owned until it goes.
class File {
public:
    explicit File(const HeifLibrary& lib) : lib_(lib), context_(lib.context_alloc()) {}
    ~File() {
        if (handle_) lib_.image_handle_release(handle_);
        if (context_) lib_.context_free(context_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The bytes must outlive the file: libheif reads the pictures from them.
    int Open(Bytes in) {
        if (!context_) return kNoMemory;
        heif_error e = lib_.context_read_from_memory_without_copy(context_, in.data, in.size, nullptr);
        if (e.code != heif_error_Ok) return Failure(e);
        e = lib_.context_get_primary_image_handle(context_, &handle_);
        return e.code == heif_error_Ok ? kOk : Failure(e);
    }
    heif_context* context() const { return context_; }
    heif_image_handle* handle() const { return handle_; }

    // The size shown (after rotation) and the bits delivered.
    int Describe(Info* info) const {
        info->width = lib_.image_handle_get_width(handle_);
        info->height = lib_.image_handle_get_height(handle_);
        info->bits = lib_.image_handle_has_alpha_channel(handle_) ? kAlphaBits : kOpaqueBits;
        if (info->width <= 0 || info->height <= 0) return kBrokenData;
        return SizeAcceptable(info->width, info->height) ? kOk : kNoMemory;
    }

private:
    const HeifLibrary& lib_;
    heif_context* context_;
    heif_image_handle* handle_ = nullptr;
};

// A decoded picture, owned.
struct Image {
    const HeifLibrary& lib;
    heif_image* image = nullptr;
    explicit Image(const HeifLibrary& l) : lib(l) {}
    ~Image() {
        if (image) lib.image_release(image);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
};

// libheif's decoding options, owned: allocated by libheif, which fills in its
// version's defaults.
struct Options {
    const HeifLibrary& lib;
    heif_decoding_options* options;
    explicit Options(const HeifLibrary& l) : lib(l), options(l.decoding_options_alloc()) {}
    ~Options() {
        if (options) lib.decoding_options_free(options);
    }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
};

// How the picture's colours reach sRGB: by its ICC profile (colr of type prof
// or rICC), or by the code points of its colr of type nclx; nothing for a
// picture that has neither or is sRGB in effect. deep: the conversion reads
// 16-bit samples (kRgb16, kRgba16), so that a picture of more than 8 bits is
// converted before it is brought down to 8.
struct Colour {
    ColourConversion conversion;
    bool deep = false;
};

Colour ColourOf(const HeifLibrary& lib, const heif_image_handle* handle, bool alpha) {
    const Pixels layout = alpha ? Pixels::kBgra : Pixels::kBgr;
    const heif_color_profile_type type = lib.image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        std::vector<uint8_t> icc(lib.image_handle_get_raw_color_profile_size(handle));
        if (icc.empty() || lib.image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) return {};
        return {ColourConversion::ToSrgb({icc.data(), icc.size()}, layout, layout), false};
    }
    if (type != heif_color_profile_type_nclx) return {};
    heif_color_profile_nclx* nclx = nullptr;
    if (lib.image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) return {};
    const int primaries = nclx->color_primaries, transfer = nclx->transfer_characteristics;
    lib.nclx_color_profile_free(nclx);
    const bool deep = lib.image_handle_get_luma_bits_per_pixel(handle) > 8;
    const Pixels in = deep ? (alpha ? Pixels::kRgba16 : Pixels::kRgb16) : layout;
    return {ColourConversion::FromCicp(primaries, transfer, in), deep};
}

// libheif's 16-bit samples hold the picture's own bits (10 of them, say);
// the conversion takes 0..65535.
void Widen(const uint16_t* in, uint16_t* out, size_t samples, int bits) {
    const uint32_t max = (1u << bits) - 1;
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<uint16_t>((std::min<uint32_t>(in[i], max) * 65535u + max / 2) / max);
}

}  // namespace

bool HeifAvailable() { return Heif() != nullptr; }

int HeifInfo(Bytes in, bool whole, Info* info) {
    const HeifLibrary* lib = Heif();
    if (!lib) return kUnknownFormat;
    File file(*lib);
    // libheif reads the whole meta box or nothing: a head that ends inside it
    // (or before it) fails, and a longer one may not.
    const int r = file.Open(in);
    if (r != kOk) return whole ? r : kNeedMore;
    return file.Describe(info);
}

int HeifDecode(Bytes in, Canvas& canvas) {
    const HeifLibrary* lib = Heif();
    if (!lib) return kUnknownFormat;
    File file(*lib);
    int r = file.Open(in);
    if (r != kOk) return r;
    Info info;
    // Refused here, before libheif allocates the picture.
    r = file.Describe(&info);
    if (r != kOk) return r;
    r = canvas.Allocate(info.width, info.height, info.bits, 0, 0);
    if (r != kOk) return r;
    if (!canvas.Tick(0, info.height)) return kAborted;

    const unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
    lib->context_set_max_decoding_threads(file.context(), static_cast<int>(threads));
    const bool alpha = info.bits == kAlphaBits;
    const Colour colour = ColourOf(*lib, file.handle(), alpha);
    const bool deep = colour.conversion && colour.deep;
    Options options(*lib);
    if (!options.options) return kNoMemory;
    options.options->convert_hdr_to_8bit = deep ? 0 : 1;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                               : alpha ? heif_chroma_interleaved_RGBA
                                       : heif_chroma_interleaved_RGB;
    Image image(*lib);
    const heif_error e = lib->decode_image(file.handle(), &image.image, heif_colorspace_RGB, chroma, options.options);
    if (e.code != heif_error_Ok) return Failure(e);
    if (lib->image_get_primary_width(image.image) != info.width ||
        lib->image_get_primary_height(image.image) != info.height)
        return kBrokenData;
    int stride = 0;
    const uint8_t* plane = lib->image_get_plane_readonly(image.image, heif_channel_interleaved, &stride);
    if (!plane || stride <= 0) return kBrokenData;

    const int channels = alpha ? 4 : 3;
    const size_t samples = static_cast<size_t>(info.width) * channels;
    if (static_cast<size_t>(stride) < samples * (deep ? 2 : 1)) return kBrokenData;
    std::vector<uint16_t> wide(deep ? samples : 0);
    const int bits = deep ? lib->image_get_bits_per_pixel_range(image.image, heif_channel_interleaved) : 8;
    if (deep && (bits <= 8 || bits > 16)) return kBrokenData;
    for (long y = 0; y < info.height; ++y) {
        const uint8_t* s = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* d = canvas.Row(y);
        if (deep) {
            // Rows are 2-byte aligned: libheif allocates its planes aligned.
            Widen(reinterpret_cast<const uint16_t*>(s), wide.data(), samples, bits);
            colour.conversion.Convert(reinterpret_cast<const uint8_t*>(wide.data()), d, info.width);
        } else {
            // RGB(A) rows from the top into the canvas's BGR(A) rows.
            for (long x = 0; x < info.width; ++x, s += channels, d += channels) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                if (alpha) d[3] = s[3];
            }
        }
        if (!canvas.Tick(y + 1, info.height)) return kAborted;
    }
    if (!deep) colour.conversion.ConvertCanvas(canvas);
    if (alpha) canvas.WhitenTransparent();
    return kOk;
}

}  // namespace ifnorva
