// WebP through libwebp: still pictures decoded in steps straight into the
// host's block (flipped to bottom-up by the decoder); of an animation the
// first frame, placed on its canvas; an embedded colour profile (ICCP)
// converted to sRGB.
#include <cstdint>
#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "Codec.h"

namespace ifnorva {
namespace {

// Bytes handed to the incremental decoder at a time: a progress step.
constexpr size_t kStep = 256 * 1024;

// An animation's first frame lies on a transparent canvas.
int Bits(const WebPBitstreamFeatures& f) { return f.has_alpha || f.has_animation ? kAlphaBits : kOpaqueBits; }

int Failure(VP8StatusCode status) { return status == VP8_STATUS_OUT_OF_MEMORY ? kNoMemory : kBrokenData; }

int Features(Bytes in, WebPBitstreamFeatures* f) {
    const VP8StatusCode status = WebPGetFeatures(in.data, in.size, f);
    if (status != VP8_STATUS_OK) return Failure(status);
    return f->width > 0 && f->height > 0 ? kOk : kBrokenData;
}

struct Decoder {
    WebPIDecoder* idec = nullptr;
    ~Decoder() {
        if (idec) WebPIDelete(idec);
    }
};

int DecodeStill(Bytes in, const WebPBitstreamFeatures& f, Canvas& canvas) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return kInternalError;
    config.options.flip = 1;
    // A canvas smaller than the picture: the decoder's own scaling fills it.
    if (canvas.width() != f.width || canvas.height() != f.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(canvas.width());
        config.options.scaled_height = static_cast<int>(canvas.height());
    }
    config.output.colorspace = canvas.bits() == kAlphaBits ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = canvas.Lowest();
    config.output.u.RGBA.stride = static_cast<int>(canvas.stride());
    config.output.u.RGBA.size = canvas.bytes();
    Decoder d;
    d.idec = WebPIDecode(nullptr, 0, &config);
    if (!d.idec) return kNoMemory;
    for (size_t fed = 0;;) {
        fed = in.size - fed > kStep ? fed + kStep : in.size;
        const VP8StatusCode status = WebPIUpdate(d.idec, in.data, fed);
        if (status == VP8_STATUS_OK) break;
        if (status != VP8_STATUS_SUSPENDED) return Failure(status);
        if (fed == in.size) return kBrokenData;  // the data ended before the picture
        int last_y = 0;
        WebPIDecGetRGB(d.idec, &last_y, nullptr, nullptr, nullptr);
        if (!canvas.Tick(last_y, canvas.height())) return kAborted;
    }
    return canvas.Tick(canvas.height(), canvas.height()) ? kOk : kAborted;
}

struct Demuxer {
    WebPDemuxer* dmux = nullptr;
    WebPIterator iter{};
    bool has_frame = false;
    ~Demuxer() {
        if (has_frame) WebPDemuxReleaseIterator(&iter);
        if (dmux) WebPDemuxDelete(dmux);
    }
};

int DecodeFirstFrame(Bytes in, Canvas& canvas) {
    WebPData data{in.data, in.size};
    Demuxer dm;
    dm.dmux = WebPDemux(&data);
    if (!dm.dmux) return kBrokenData;
    dm.has_frame = WebPDemuxGetFrame(dm.dmux, 1, &dm.iter) != 0;
    if (!dm.has_frame) return kBrokenData;
    const WebPIterator& it = dm.iter;
    if (it.x_offset < 0 || it.y_offset < 0 || it.width <= 0 || it.height <= 0 ||
        it.x_offset + it.width > canvas.width() || it.y_offset + it.height > canvas.height())
        return kBrokenData;
    if (!SizeAcceptable(it.width, it.height)) return kNoMemory;
    constexpr size_t kPixelBytes = kAlphaBits / 8;
    const size_t stride = static_cast<size_t>(it.width) * kPixelBytes;
    std::vector<uint8_t> frame(stride * static_cast<size_t>(it.height));
    if (!WebPDecodeBGRAInto(it.fragment.bytes, it.fragment.size, frame.data(), frame.size(), static_cast<int>(stride)))
        return kBrokenData;
    // The first frame lies on a transparent canvas: blending over nothing
    // leaves the frame as it is.
    for (long y = 0; y < it.height; ++y) {
        std::memcpy(canvas.Row(it.y_offset + y) + it.x_offset * kPixelBytes, frame.data() + y * stride, stride);
    }
    return canvas.Tick(canvas.height(), canvas.height()) ? kOk : kAborted;
}

// The container: "RIFF", the size of what follows, "WEBP", then chunks, each
// a tag and a size (8 bytes) before its payload, padded to even sizes. VP8X's
// payload is 10 bytes, its first the flags; a bitstream's own frame header is
// 10 bytes at most (VP8's; VP8L's is shorter).
constexpr size_t kRiffHeaderBytes = 12, kRiffSizeAt = 4, kTagBytes = 4;
constexpr size_t kChunkHeaderBytes = 8, kChunkSizeAt = 4;
constexpr size_t kVp8xPayloadBytes = 10, kFrameHeaderBytes = 10;
constexpr uint8_t kAnimationFlag = 0x02;

// How far into the data libwebp's feature reader may look, at most: the RIFF
// header, a VP8X chunk, the chunks after it (ALPH, ICCP, ...) up to the
// bitstream's chunk, and that bitstream's frame header. An animation's
// features are in its VP8X chunk. A file with none of these chunk kinds first
// is read as a bare bitstream, measured by the data's own size: all of it.
size_t FeaturesNeed(Bytes in) {
    const uint8_t* p = in.data;
    const size_t n = in.size;
    auto le32 = [p](size_t at) {
        return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
    };
    auto bitstream = [p](size_t at) {
        return std::memcmp(p + at, "VP8 ", kTagBytes) == 0 || std::memcmp(p + at, "VP8L", kTagBytes) == 0;
    };
    size_t at = kRiffHeaderBytes;
    if (n < at + kChunkHeaderBytes) return at + kChunkHeaderBytes;
    if (bitstream(at)) return at + kChunkHeaderBytes + kFrameHeaderBytes;
    if (std::memcmp(p + at, "VP8X", kTagBytes) != 0) return SIZE_MAX;
    const size_t flags = at + kChunkHeaderBytes;
    at += kChunkHeaderBytes + kVp8xPayloadBytes;
    if (n < at) return at;
    if (p[flags] & kAnimationFlag) return at;
    // libwebp's own running total of the RIFF's bytes, in its 32 bits (it can
    // wrap): a chunk that takes it past the RIFF's size, or that is too large
    // for any, is an error its header decides.
    uint32_t total = kTagBytes + kChunkHeaderBytes + kVp8xPayloadBytes;
    for (;;) {
        if (n - at < kChunkHeaderBytes) return at + kChunkHeaderBytes;
        const uint32_t size = le32(at + kChunkSizeAt);
        if (size > ~0u - kChunkHeaderBytes - 1) return at + kChunkHeaderBytes;
        const uint32_t disk = (kChunkHeaderBytes + size + 1) & ~1u;
        total += disk;
        if (total > le32(kRiffSizeAt)) return at + kChunkHeaderBytes;
        if (bitstream(at)) return at + kChunkHeaderBytes + kFrameHeaderBytes;
        const uint64_t next = uint64_t(at) + disk;
        if (next > n) return next > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(next);
        at = static_cast<size_t>(next);
    }
}

// The conversion of the container's ICCP chunk, if it has one.
ColourConversion ColourOf(Bytes in, int bits) {
    WebPData data{in.data, in.size};
    Demuxer dm;
    dm.dmux = WebPDemux(&data);
    if (!dm.dmux || !(WebPDemuxGetI(dm.dmux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) return {};
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(dm.dmux, "ICCP", 1, &chunk)) return {};
    const Bytes icc{chunk.chunk.bytes, chunk.chunk.size};
    const Pixels layout = bits == kAlphaBits ? Pixels::kBgra : Pixels::kBgr;
    // The chunk's bytes are the file's own: they outlive the iterator.
    WebPDemuxReleaseChunkIterator(&chunk);
    return ColourConversion::ToSrgb(icc, layout, layout);
}

}  // namespace

int WebpInfo(Bytes in, bool whole, Info* info) {
    if (!whole && FeaturesNeed(in) > in.size) return kNeedMore;
    WebPBitstreamFeatures f;
    const int r = Features(in, &f);
    if (r != kOk) return r;
    info->width = f.width;
    info->height = f.height;
    info->bits = Bits(f);
    return kOk;
}

int WebpDecode(Bytes in, Canvas& canvas, Shown shown) {
    WebPBitstreamFeatures f;
    int r = Features(in, &f);
    if (r != kOk) return r;
    const int bits = Bits(f);
    // A still picture is scaled as it is decoded; an animation's first frame
    // is placed on its whole canvas first.
    long w = f.width, h = f.height;
    if (f.has_animation || !CoverSize(f.width, f.height, shown, &w, &h)) w = f.width, h = f.height;
    r = canvas.Allocate(w, h, bits, 0, 0);
    if (r != kOk) return r;
    if (!canvas.Tick(0, h)) return kAborted;
    if (f.has_animation) {
        canvas.ClearTransparent();
        r = DecodeFirstFrame(in, canvas);
    } else {
        r = DecodeStill(in, f, canvas);
    }
    if (r != kOk) return r;
    ColourOf(in, bits).ConvertCanvas(canvas);
    canvas.WhitenTransparent();
    return kOk;
}

}  // namespace ifnorva
