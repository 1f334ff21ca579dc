// JPEG XL through libjxl's decoder: the picture as shown (orientation
// applied, an animation's first frame composed on its canvas), 8 bits per
// channel whatever the file holds, grey as BGR, alpha straight. Pixels come in
// the picture's own colour space, converted from its ICC profile to sRGB
// unless that is sRGB already. The data is fed in steps, each a point to
// report progress and to stop at.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include "Codec.h"

namespace ifnorva {
namespace {

// The data is handed to the decoder in about this many steps, each a
// progress report, and never less than kMinStep at a time: each step should
// hold many groups for the threads to share.
constexpr size_t kSteps = 16, kMinStep = 64 * 1024;

// Largest picture decoded: the decoder's own limit on image and frame sizes
// (built in, see scripts/codecs.sh), rows counted as it counts them, rounded
// up to 32 pixels. The decoder needs some 27 bytes a pixel beside the
// picture, so this is what a 32-bit process can hold, well below kMaxPixels.
constexpr uint64_t kMaxDecoderPixels = uint64_t(50) << 20;
constexpr uint64_t kDecoderRowUnit = 32;

// Threads beyond eight gain little on pictures of this size.
constexpr unsigned kMaxThreads = 8;

constexpr int kRgb = 3, kRgba = 4;

// A decoder that reads headers only, made with a memory manager so that the
// size limit does not apply: a picture too large for it is told as too large
// (kNoMemory), not as broken.
void* Allocate(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
const JxlMemoryManager kPlainMemory{nullptr, Allocate, Free};

struct Decoder {
    JxlDecoder* dec;
    explicit Decoder(bool limited) : dec(JxlDecoderCreate(limited ? nullptr : &kPlainMemory)) {}
    ~Decoder() {
        if (dec) JxlDecoderDestroy(dec);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

struct Runner {
    void* runner = nullptr;
    ~Runner() {
        if (runner) JxlThreadParallelRunnerDestroy(runner);
    }
};

unsigned ThreadCount() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return std::max(1u, std::min(hardware, kMaxThreads));
}

// The picture's size as shown: the last four orientations make stored rows
// columns.
void ShownSize(const JxlBasicInfo& b, long* width, long* height) {
    const bool swapped = SwapsSides(static_cast<int>(b.orientation));
    *width = static_cast<long>(swapped ? b.ysize : b.xsize);
    *height = static_cast<long>(swapped ? b.xsize : b.ysize);
}

int Check(const JxlBasicInfo& b) {
    if (b.xsize == 0 || b.ysize == 0) return kBrokenData;
    const uint64_t padded = (uint64_t(b.xsize) + kDecoderRowUnit - 1) / kDecoderRowUnit * kDecoderRowUnit;
    if (padded * b.ysize > kMaxDecoderPixels || uint64_t(b.xsize) * b.ysize > kMaxPixels) return kNoMemory;
    return kOk;
}

int Bits(const JxlBasicInfo& b) { return b.alpha_bits > 0 ? kAlphaBits : kOpaqueBits; }

// The basic information of the picture in in; kNeedMore when in is a head
// that ends before it.
int ReadBasicInfo(Bytes in, bool whole, JxlBasicInfo* b) {
    Decoder d(false);
    if (!d.dec) return kNoMemory;
    if (JxlDecoderSubscribeEvents(d.dec, JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d.dec, in.data, in.size) != JXL_DEC_SUCCESS)
        return kInternalError;
    if (whole) JxlDecoderCloseInput(d.dec);
    switch (JxlDecoderProcessInput(d.dec)) {
    case JXL_DEC_BASIC_INFO:
        return JxlDecoderGetBasicInfo(d.dec, b) == JXL_DEC_SUCCESS ? kOk : kBrokenData;
    case JXL_DEC_NEED_MORE_INPUT:
        return whole ? kBrokenData : kNeedMore;
    default:
        return kBrokenData;
    }
}

bool IsSrgb(const JxlColorEncoding& c) {
    return c.white_point == JXL_WHITE_POINT_D65 && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
           (c.color_space == JXL_COLOR_SPACE_GRAY ||
            (c.color_space == JXL_COLOR_SPACE_RGB && c.primaries == JXL_PRIMARIES_SRGB));
}

// The conversion of the pixels as the decoder hands them out to sRGB: none
// when they are sRGB already (most pictures say so by name).
ColourConversion ColourOf(JxlDecoder* dec, int bits) {
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS &&
        IsSrgb(encoding))
        return {};
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0)
        return {};
    std::vector<uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) !=
        JXL_DEC_SUCCESS)
        return {};
    const Pixels layout = bits == kAlphaBits ? Pixels::kBgra : Pixels::kBgr;
    return ColourConversion::ToSrgb({icc.data(), icc.size()}, layout, layout);
}

// Where the decoder's rows go: RGB(A) stripes into the canvas's BGR(A) rows.
// Called on the decoder's threads, each with pixels of its own.
struct Output {
    Canvas* canvas;
    int channels;
    std::atomic<uint64_t> pixels{0};

    static void Take(void* opaque, size_t x, size_t y, size_t n, const void* pixels) {
        auto* self = static_cast<Output*>(opaque);
        Canvas& c = *self->canvas;
        if (y >= static_cast<size_t>(c.height()) || x >= static_cast<size_t>(c.width())) return;
        n = std::min(n, static_cast<size_t>(c.width()) - x);
        const int k = self->channels;
        const uint8_t* in = static_cast<const uint8_t*>(pixels);
        uint8_t* out = c.Row(static_cast<long>(y)) + x * k;
        if (k == kRgba) {
            for (size_t i = 0; i < n; ++i, in += kRgba, out += kRgba) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
            }
        } else {
            for (size_t i = 0; i < n; ++i, in += kRgb, out += kRgb) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        self->pixels.fetch_add(n, std::memory_order_relaxed);
    }
};

int Decode(Bytes in, Canvas& canvas, const JxlBasicInfo& info) {
    Decoder d(true);
    if (!d.dec) return kNoMemory;
    JxlDecoder* dec = d.dec;
    // Without threads to be had the calling thread decodes alone.
    Runner runner;
    runner.runner = JxlThreadParallelRunnerCreate(nullptr, ThreadCount());
    if (runner.runner && JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner.runner) != JXL_DEC_SUCCESS)
        return kInternalError;
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS)
        return kInternalError;

    const int bits = Bits(info);
    Output out{&canvas, bits == kAlphaBits ? kRgba : kRgb};
    const JxlPixelFormat format{static_cast<uint32_t>(out.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const uint64_t total = static_cast<uint64_t>(canvas.width()) * static_cast<uint64_t>(canvas.height());
    auto tick = [&] {
        const uint64_t done = out.pixels.load(std::memory_order_relaxed) / static_cast<uint64_t>(canvas.width());
        return canvas.Tick(static_cast<long>(std::min<uint64_t>(done, canvas.height())), canvas.height());
    };
    ColourConversion colour;
    const size_t step = std::max(in.size / kSteps, kMinStep);
    size_t fed = 0;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo again;
            if (JxlDecoderGetBasicInfo(dec, &again) != JXL_DEC_SUCCESS) return kBrokenData;
            long width, height;
            ShownSize(again, &width, &height);
            if (width != canvas.width() || height != canvas.height() || Bits(again) != bits) return kBrokenData;
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            colour = ColourOf(dec, bits);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (JxlDecoderSetImageOutCallback(dec, &format, Output::Take, &out) != JXL_DEC_SUCCESS) return kBrokenData;
            break;
        case JXL_DEC_FULL_IMAGE:
            // The first frame shown; an animation's others are left unread.
            if (out.pixels.load() < total) return kBrokenData;
            if (!canvas.Tick(canvas.height(), canvas.height())) return kAborted;
            colour.ConvertCanvas(canvas);
            canvas.WhitenTransparent();
            return kOk;
        case JXL_DEC_NEED_MORE_INPUT: {
            if (fed == in.size) return kBrokenData;  // the data ended before the picture
            if (fed > 0 && !tick()) return kAborted;
            const size_t kept = fed > 0 ? JxlDecoderReleaseInput(dec) : 0;
            const size_t from = fed - kept;
            fed = in.size - fed > step ? fed + step : in.size;
            if (JxlDecoderSetInput(dec, in.data + from, fed - from) != JXL_DEC_SUCCESS) return kInternalError;
            if (fed == in.size) JxlDecoderCloseInput(dec);
            break;
        }
        case JXL_DEC_SUCCESS:
            return kBrokenData;  // ended without a frame
        case JXL_DEC_ERROR:
        default:
            return kBrokenData;
        }
    }
}

}  // namespace

int JxlInfo(Bytes in, bool whole, Info* info) {
    JxlBasicInfo b;
    const int r = ReadBasicInfo(in, whole, &b);
    if (r != kOk) return r;
    const int size = Check(b);
    if (size != kOk) return size;
    ShownSize(b, &info->width, &info->height);
    info->bits = Bits(b);
    return kOk;
}

int JxlDecode(Bytes in, Canvas& canvas) {
    JxlBasicInfo b;
    int r = ReadBasicInfo(in, true, &b);
    if (r == kOk) r = Check(b);
    if (r != kOk) return r;
    long width, height;
    ShownSize(b, &width, &height);
    r = canvas.Allocate(width, height, Bits(b), 0, 0);
    if (r != kOk) return r;
    if (!canvas.Tick(0, height)) return kAborted;
    return Decode(in, canvas, b);
}

}  // namespace ifnorva
