// HEIF (HEIC) through libheif and libde265, loaded at run time: the primary
// image, its rotation and mirroring applied by libheif, grids put together,
// 10 bits reduced to 8, the alpha image as straight alpha; an embedded ICC
// profile or colour described by code points (nclx) converted to sRGB.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Codec.h"
#include "HeifLibrary.h"

namespace ifnorva {
namespace {

// libheif decodes a grid's tiles in threads of its own, and libde265 each
// picture's rows in workers of its own: as many as the machine has, 8 at most.
constexpr unsigned kMaxThreads = 8;

// libde265's workers for each picture: all the threads for a picture alone
// (x265's, one picture coded in rows that decode side by side), a share of
// them for each tile of a grid (phones' 512 x 512 tiles, decoded side by side
// by libheif), whose rows would otherwise wait for processors.
unsigned CodecThreads(const HeifLibrary& lib, const heif_image_handle* handle, unsigned threads) {
    if (!lib.image_handle_get_image_tiling) return threads;
    heif_image_tiling tiling{};
    if (lib.image_handle_get_image_tiling(handle, 0, &tiling).code != heif_error_Ok) return threads;
    const uint64_t tiles = uint64_t(tiling.num_columns) * tiling.num_rows;
    if (tiles <= 1) return threads;
    return std::max(1u, threads / static_cast<unsigned>(std::min<uint64_t>(tiles, threads)));
}

// The first versions of libheif's decoding options with the colour
// conversion's choices and with the codec's threads.
constexpr uint8_t kOptionsWithConversion = 5, kOptionsWithCodecThreads = 8;

int Failure(const heif_error& e) {
    if (e.subcode == heif_suberror_Security_limit_exceeded) {
        // libheif meets its limits on sizes both in what the file claims and
        // in what its coded pictures turn out to be, and names the size in its
        // message: one this plug-in would decode is a coded picture larger
        // than its claim, a broken file.
        unsigned long w = 0, h = 0;
        if (e.message && std::sscanf(e.message, "%*[^0-9]%lux%lu", &w, &h) == 2 && w > 0 && h > 0 &&
            std::strstr(e.message, "Image size") &&
            SizeAcceptable(static_cast<long>(std::min(w, 0x7fffffffUL)), static_cast<long>(std::min(h, 0x7fffffffUL))))
            return kBrokenData;
        return kNoMemory;
    }
    return e.code == heif_error_Memory_allocation_error ? kNoMemory : kBrokenData;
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
        // libheif hands its 32-bit sizes out as int: beyond 2^31 they turn
        // negative, or (libheif 1.23) 0, when the stored size (ispe) tells.
        if (info->width < 0 || info->height < 0) return kNoMemory;
        if (info->width == 0 || info->height == 0) {
            const bool beyond = lib_.image_handle_get_ispe_width &&
                                (static_cast<unsigned>(lib_.image_handle_get_ispe_width(handle_)) > 0x7fffffffu ||
                                 static_cast<unsigned>(lib_.image_handle_get_ispe_height(handle_)) > 0x7fffffffu);
            return beyond ? kNoMemory : kBrokenData;
        }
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

// How the stored picture is turned to show it (irot and imir, in the file's
// order), as one of the eight orientations; 0 when libheif must apply them
// itself: a crop (clap) among them, a libheif without the calls, or a
// property it cannot read. libheif turns the planes before it converts them
// to RGB, so that with 4:2:0 and an odd width or height each chroma sample
// lands beside the pixels it was not coded for; turned here, after the
// conversion, they stay with their own.
int OrientationOf(const HeifLibrary& lib, const heif_context* context, const heif_image_handle* handle) {
    if (!lib.item_get_transformation_properties) return 0;
    const heif_item_id item = lib.image_handle_get_item_id(handle);
    const int n = lib.item_get_transformation_properties(context, item, nullptr, 0);
    if (n <= 0) return kUpright;
    std::vector<heif_property_id> steps(static_cast<size_t>(n));
    auto of_type = [&](heif_item_property_type type) {
        std::vector<heif_property_id> ids(static_cast<size_t>(n));
        ids.resize(
            static_cast<size_t>(std::max(0, lib.item_get_properties_of_type(context, item, type, ids.data(), n))));
        return ids;
    };
    if (lib.item_get_transformation_properties(context, item, steps.data(), n) != n) return 0;
    const std::vector<heif_property_id> mirrors = of_type(heif_item_property_type_transform_mirror),
                                        turns = of_type(heif_item_property_type_transform_rotation);
    auto among = [](const std::vector<heif_property_id>& ids, heif_property_id id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // The shown picture as the stored one, transposed or not, then mirrored
    // left to right and top to bottom or not; each step changes that.
    bool transposed = false, left_right = false, top_bottom = false;
    for (const heif_property_id step : steps) {
        if (among(mirrors, step)) {
            const heif_transform_mirror_direction d = lib.item_get_property_transform_mirror(context, item, step);
            if (d == heif_transform_mirror_direction_horizontal)
                left_right = !left_right;
            else if (d == heif_transform_mirror_direction_vertical)
                top_bottom = !top_bottom;
            else
                return 0;
        } else if (among(turns, step)) {
            const int ccw = lib.item_get_property_transform_rotation_ccw(context, item, step);
            if (ccw < 0 || ccw % 90 != 0) return 0;
            // A quarter anticlockwise is a transposition, then top to bottom.
            for (int q = 0; q < ccw / 90; ++q) {
                transposed = !transposed;
                std::swap(left_right, top_bottom);
                top_bottom = !top_bottom;
            }
        } else {
            return 0;
        }
    }
    if (!transposed) return left_right ? (top_bottom ? kUpsideDown : kMirrored) : (top_bottom ? kFlipped : kUpright);
    return left_right ? (top_bottom ? kTransverse : kTurnedRight) : (top_bottom ? kTurnedLeft : kTransposed);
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
    const int orientation = OrientationOf(*lib, file.context(), file.handle());
    if (orientation != 0) options.options->ignore_transformations = 1;
    // Chroma doubled by repetition, as libheif did before it learnt to
    // interpolate: the same pixels whichever version of libheif.dll is beside
    // the plug-in, and a pass fewer over the picture.
    if (options.options->version >= kOptionsWithConversion) {
        options.options->color_conversion_options.preferred_chroma_upsampling_algorithm =
            heif_chroma_upsampling_nearest_neighbor;
        options.options->color_conversion_options.only_use_preferred_chroma_algorithm = 1;
    }
    // An older libheif.dll in its place has no such field (and starts one worker).
    if (options.options->version >= kOptionsWithCodecThreads)
        options.options->num_codec_threads = static_cast<int>(CodecThreads(*lib, file.handle(), threads));
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                               : alpha ? heif_chroma_interleaved_RGBA
                                       : heif_chroma_interleaved_RGB;
    Image image(*lib);
    const heif_error e = lib->decode_image(file.handle(), &image.image, heif_colorspace_RGB, chroma, options.options);
    if (e.code != heif_error_Ok) return Failure(e);
    // The stored picture's size: the shown one's, or its sides swapped.
    const int o = orientation != 0 ? orientation : kUpright;
    const long width = SwapsSides(o) ? info.height : info.width, height = SwapsSides(o) ? info.width : info.height;
    if (lib->image_get_primary_width(image.image) != width || lib->image_get_primary_height(image.image) != height)
        return kBrokenData;
    int stride = 0;
    const uint8_t* plane = lib->image_get_plane_readonly(image.image, heif_channel_interleaved, &stride);
    if (!plane || stride <= 0) return kBrokenData;

    const int channels = alpha ? 4 : 3;
    const size_t samples = static_cast<size_t>(width) * channels;
    if (static_cast<size_t>(stride) < samples * (deep ? 2 : 1)) return kBrokenData;
    std::vector<uint16_t> wide(deep ? samples : 0);
    std::vector<uint8_t> row(samples);
    const int bits = deep ? lib->image_get_bits_per_pixel_range(image.image, heif_channel_interleaved) : 8;
    if (deep && (bits <= 8 || bits > 16)) return kBrokenData;
    for (long y = 0; y < height; ++y) {
        const uint8_t* s = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* d = row.data();
        if (deep) {
            // Rows are 2-byte aligned: libheif allocates its planes aligned.
            Widen(reinterpret_cast<const uint16_t*>(s), wide.data(), samples, bits);
            colour.conversion.Convert(reinterpret_cast<const uint8_t*>(wide.data()), d, width);
        } else {
            // RGB(A) rows from the top into BGR(A).
            for (long x = 0; x < width; ++x, s += channels, d += channels) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                if (alpha) d[3] = s[3];
            }
        }
        uint8_t* const rows[] = {row.data()};
        PlaceRows(rows, 1, y, width, height, o, canvas);
        // Rows counted as the shown picture's, which the host was told of.
        if (!canvas.Tick(static_cast<long>(int64_t(y + 1) * info.height / height), info.height)) return kAborted;
    }
    if (!deep) colour.conversion.ConvertCanvas(canvas);
    if (alpha) canvas.WhitenTransparent();
    return kOk;
}

}  // namespace ifnorva
