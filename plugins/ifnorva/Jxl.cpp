// JPEG XL through libjxl's decoder: the picture as shown (orientation
// applied, an animation's first frame composed on its canvas), 8 bits per
// channel whatever the file holds, grey as BGR, alpha straight. Pixels come in
// the picture's own colour space, converted from its ICC profile to sRGB
// unless that is sRGB already. The decoder runs on a thread of its own (its
// pool beside it) while the calling thread reports its rows to the host, which
// may stop it. libjxl's vector code is built for SSE4 alone: on a processor
// without it JPEG XL is not supported.
#include <cpuid.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <jxl/decode.h>

#include "Codec.h"
#include "Workers.h"
#include "rtl/Sync.h"

namespace ifnorva {
namespace {

// Progress reports per picture, at most. (Handing the data over in steps
// instead, each a report, costs the decoder half as much time again.)
constexpr uint64_t kReports = 100;

// Largest picture decoded: the decoder's own limit on image and frame sizes
// (built in, see scripts/codecs.sh), rows counted as it counts them, rounded
// up to 32 pixels. The decoder needs some 27 bytes a pixel beside the
// picture, so this is what a 32-bit process can hold, well below kMaxPixels.
constexpr uint64_t kMaxDecoderPixels = uint64_t(50) << 20;
constexpr uint64_t kDecoderRowUnit = 32;

// Threads beyond eight gain little on pictures of this size.
constexpr unsigned kMaxThreads = 8;

constexpr int kRgb = 3, kRgba = 4;

// Whether the processor runs libjxl's code: SSE4.1 and 4.2, which it is
// compiled for (without them its first vector instruction would stop the
// process).
bool HasSse4() {
    static const bool has = [] {
        unsigned a, b, c, d;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSE4_1) != 0 && (c & bit_SSE4_2) != 0;
    }();
    return has;
}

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
    if (JxlDecoderGetColorAsEncodedProfile(dec, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS &&
        IsSrgb(encoding))
        return {};
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0)
        return {};
    std::vector<uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) != JXL_DEC_SUCCESS)
        return {};
    const Pixels layout = bits == kAlphaBits ? Pixels::kBgra : Pixels::kBgr;
    return ColourConversion::ToSrgb({icc.data(), icc.size()}, layout, layout);
}

// One decode: where the decoder's rows go (RGB(A) stripes into the canvas's
// BGR(A) rows, called on the pool's threads, each with pixels of its own),
// and the handshake by which the row count reaches the host on the calling
// thread. A pool thread that crosses a report's mark waits until the host has
// had it (and perhaps said stop); the others go on meanwhile.
class Job {
public:
    Job(Canvas& canvas, int channels)
        : canvas_(canvas),
          channels_(channels),
          total_(static_cast<uint64_t>(canvas.width()) * static_cast<uint64_t>(canvas.height())),
          step_(std::max<uint64_t>(total_ / kReports, 1)),
          next_(step_) {}

    static void Take(void* opaque, size_t x, size_t y, size_t n, const void* pixels) {
        static_cast<Job*>(opaque)->Copy(x, y, n, static_cast<const uint8_t*>(pixels));
    }

    // The plug-in's kept threads, with a stop before each of the decoder's
    // parallel steps once the host said stop (the decoder then fails at
    // once). Each task is one of the decoder's threads, its number the task's,
    // and takes the next item until there are none.
    static JxlParallelRetCode Run(void* opaque, void* jxl, JxlParallelRunInit init, JxlParallelRunFunction func,
                                  uint32_t start, uint32_t end) {
        auto* self = static_cast<Job*>(opaque);
        if (self->stop_.load()) return -1;
        if (start >= end) return 0;
        const unsigned threads = std::min<uint64_t>(ThreadCount(), uint64_t(end) - start);
        if (init(jxl, threads) != 0) return -1;
        std::atomic<uint64_t> next{start};
        try {
            Workers::Get().Run(threads, threads, [&](unsigned thread) {
                for (uint64_t i; (i = next.fetch_add(1)) < end;) func(jxl, static_cast<uint32_t>(i), thread);
            });
        } catch (...) {
            return -1;
        }
        return 0;
    }

    // Decodes on a thread of its own when one can be had, reporting progress
    // meanwhile; else on this one, without reports.
    int Decode(JxlDecoder* dec) {
        std::thread decoder;
        threaded_ = true;
        try {
            decoder = std::thread([this, dec] { Finish(Events(dec)); });
        } catch (const std::system_error&) {
            threaded_ = false;
            return Events(dec);
        }
        {
            std::unique_lock<rtl::Lock> lock(mutex_);
            for (;;) {
                changed_.Wait(lock, [this] { return done_ || reported_ > 0; });
                if (reported_ > 0) {
                    const long rows = reported_;
                    lock.unlock();
                    const bool go = canvas_.Tick(rows, canvas_.height());
                    lock.lock();
                    reported_ = 0;
                    if (!go) stop_ = true;
                    changed_.WakeAll();
                } else if (done_) {
                    break;
                }
            }
        }
        decoder.join();
        if (error_) std::rethrow_exception(error_);
        return stop_ ? kAborted : result_;
    }

    ColourConversion colour;

private:
    void Copy(size_t x, size_t y, size_t n, const uint8_t* in) {
        Canvas& c = canvas_;
        if (stop_.load() || y >= static_cast<size_t>(c.height()) || x >= static_cast<size_t>(c.width())) return;
        n = std::min(n, static_cast<size_t>(c.width()) - x);
        uint8_t* out = c.Row(static_cast<long>(y)) + x * channels_;
        if (channels_ == kRgba) {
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
        const uint64_t now = pixels_.fetch_add(n) + n;
        uint64_t mark = next_.load();
        if (now >= mark && now < total_ && next_.compare_exchange_strong(mark, now + step_)) Report(now);
    }

    void Report(uint64_t pixels) {
        std::unique_lock<rtl::Lock> lock(mutex_);
        // One report at a time (a later one tells more), and none once the host said stop.
        if (!threaded_ || reported_ > 0 || stop_.load()) return;
        reported_ = static_cast<long>(pixels / static_cast<uint64_t>(canvas_.width()));
        if (reported_ == 0) return;
        changed_.WakeAll();
        changed_.Wait(lock, [this] { return reported_ == 0; });
    }

    void Finish(int result) {
        std::lock_guard<rtl::Lock> lock(mutex_);
        result_ = result;
        done_ = true;
        changed_.WakeAll();
    }

    // The decoder's events up to the first frame shown; on the decoding
    // thread, whose exceptions are carried back.
    int Events(JxlDecoder* dec) {
        try {
            return Drive(dec);
        } catch (...) {
            if (!threaded_) throw;
            error_ = std::current_exception();
            return kInternalError;
        }
    }

    int Drive(JxlDecoder* dec) {
        const int bits = channels_ == kRgba ? kAlphaBits : kOpaqueBits;
        const JxlPixelFormat format{static_cast<uint32_t>(channels_), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        for (;;) {
            switch (JxlDecoderProcessInput(dec)) {
            case JXL_DEC_BASIC_INFO: {
                JxlBasicInfo again;
                if (JxlDecoderGetBasicInfo(dec, &again) != JXL_DEC_SUCCESS) return kBrokenData;
                long width, height;
                ShownSize(again, &width, &height);
                if (width != canvas_.width() || height != canvas_.height() || Bits(again) != bits) return kBrokenData;
                break;
            }
            case JXL_DEC_COLOR_ENCODING:
                colour = ColourOf(dec, bits);
                break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                if (JxlDecoderSetImageOutCallback(dec, &format, Take, this) != JXL_DEC_SUCCESS) return kBrokenData;
                break;
            case JXL_DEC_FULL_IMAGE:
                // The first frame shown; an animation's others are left unread.
                return pixels_.load() >= total_ ? kOk : kBrokenData;
            case JXL_DEC_NEED_MORE_INPUT:  // the data ended before the picture
            case JXL_DEC_SUCCESS:          // or without a frame
            default:
                return kBrokenData;
            }
        }
    }

    Canvas& canvas_;
    const int channels_;
    const uint64_t total_, step_;
    std::atomic<uint64_t> pixels_{0}, next_;
    std::atomic<bool> stop_{false};
    bool threaded_ = false;  // set before the decoding thread starts
    rtl::Lock mutex_;
    rtl::Condition changed_;
    long reported_ = 0;  // rows to report, 0 when none waits
    bool done_ = false;
    int result_ = kInternalError;
    std::exception_ptr error_;
};

int Decode(Bytes in, Canvas& canvas, const JxlBasicInfo& info) {
    Decoder d(true);
    if (!d.dec) return kNoMemory;
    JxlDecoder* dec = d.dec;
    Job job(canvas, Bits(info) == kAlphaBits ? kRgba : kRgb);
    if (JxlDecoderSetParallelRunner(dec, Job::Run, &job) != JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec, in.data, in.size) != JXL_DEC_SUCCESS)
        return kInternalError;
    JxlDecoderCloseInput(dec);
    const int r = job.Decode(dec);
    if (r != kOk) return r;
    if (!canvas.Tick(canvas.height(), canvas.height())) return kAborted;
    job.colour.ConvertCanvas(canvas);
    canvas.WhitenTransparent();
    return kOk;
}

}  // namespace

int JxlInfo(Bytes in, bool whole, Info* info) {
    if (!HasSse4()) return kUnknownFormat;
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
    if (!HasSse4()) return kUnknownFormat;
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
