// GIF through giflib: the first frame, placed on the logical screen. Pixels of
// the transparent index, and screen left uncovered by the frame, come out
// transparent (32-bit, alpha 0, white).
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "Codec.h"

namespace ifnorva {
namespace {

// A graphics control extension's block: flags, delay, transparent index.
constexpr int kControlBlockBytes = 4;

struct Reader {
    Bytes in;
    size_t pos = 0;
    bool ran_out = false;
};

int Read(GifFileType* gif, GifByteType* out, int n) {
    Reader* r = static_cast<Reader*>(gif->UserData);
    size_t left = r->in.size - r->pos;
    size_t take = n < 0 ? 0 : static_cast<size_t>(n);
    if (take > left) {
        take = left;
        r->ran_out = true;
    }
    std::memcpy(out, r->in.data + r->pos, take);
    r->pos += take;
    return static_cast<int>(take);
}

struct Gif {
    Reader reader;
    GifFileType* file = nullptr;
    ~Gif() {
        int error;
        if (file) DGifCloseFile(file, &error);
    }
};

struct Frame {
    long left = 0, top = 0, width = 0, height = 0;
    long canvas_width = 0, canvas_height = 0;
    int transparent = NO_TRANSPARENT_COLOR;
    bool interlaced = false;
    const ColorMapObject* colors = nullptr;
    bool covers() const { return left == 0 && top == 0 && width == canvas_width && height == canvas_height; }
    // Opaque only when nothing shows through.
    int Bits() const { return transparent == NO_TRANSPARENT_COLOR && covers() ? kOpaqueBits : kAlphaBits; }
};

int Failure(const GifFileType* file) {
    return file && file->Error == D_GIF_ERR_NOT_ENOUGH_MEM ? kNoMemory : kBrokenData;
}

// Opens the file and reads up to the first frame's pixels.
int FirstFrame(Gif& gif, Frame* frame) {
    int error = 0;
    gif.file = DGifOpen(&gif.reader, Read, &error);
    if (!gif.file) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? kNoMemory : kBrokenData;
    GifFileType* f = gif.file;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(f, &type) == GIF_ERROR) return Failure(f);
        if (type == TERMINATE_RECORD_TYPE) return kBrokenData;  // no picture at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext;
            if (DGifGetExtension(f, &code, &ext) == GIF_ERROR) return Failure(f);
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= kControlBlockBytes) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) frame->transparent = gcb.TransparentColor;
            }
            while (ext) {
                if (DGifGetExtensionNext(f, &ext) == GIF_ERROR) return Failure(f);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(f) == GIF_ERROR) return Failure(f);
        const GifImageDesc& d = f->Image;
        frame->left = d.Left;
        frame->top = d.Top;
        frame->width = d.Width;
        frame->height = d.Height;
        frame->interlaced = d.Interlace;
        frame->colors = d.ColorMap ? d.ColorMap : f->SColorMap;
        if (!frame->colors || d.Width <= 0 || d.Height <= 0) return kBrokenData;
        // A frame that reaches past the logical screen widens it.
        frame->canvas_width = f->SWidth > d.Left + d.Width ? f->SWidth : d.Left + d.Width;
        frame->canvas_height = f->SHeight > d.Top + d.Height ? f->SHeight : d.Top + d.Height;
        return kOk;
    }
}

// Row of the frame that the i-th line of an interlaced one fills.
long InterlacedRow(long i, long h) {
    constexpr int kPasses = 4;
    static const long start[kPasses] = {0, 4, 2, 1}, step[kPasses] = {8, 8, 4, 2};
    for (int pass = 0; pass < kPasses; ++pass) {
        const long rows = start[pass] < h ? (h - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (i < rows) return start[pass] + i * step[pass];
        i -= rows;
    }
    return -1;
}

}  // namespace

int GifInfo(Bytes in, bool whole, Info* info) {
    Gif gif;
    gif.reader.in = in;
    Frame frame;
    // Reads up to the first frame's descriptor (and its first byte of data).
    const int r = FirstFrame(gif, &frame);
    if (gif.reader.ran_out && !whole) return kNeedMore;
    if (r != kOk) return r;
    info->width = frame.canvas_width;
    info->height = frame.canvas_height;
    info->bits = frame.Bits();
    return kOk;
}

int GifDecode(Bytes in, Canvas& canvas) {
    Gif gif;
    gif.reader.in = in;
    Frame frame;
    int r = FirstFrame(gif, &frame);
    if (r != kOk) return r;
    const int bits = frame.Bits();
    r = canvas.Allocate(frame.canvas_width, frame.canvas_height, bits, 0, 0);
    if (r != kOk) return r;
    if (bits == kAlphaBits) canvas.ClearTransparent();
    if (!canvas.Tick(0, frame.height)) return kAborted;

    const ColorMapObject* map = frame.colors;
    const int bpp = bits / 8;
    std::vector<GifPixelType> line(static_cast<size_t>(frame.width));
    for (long i = 0; i < frame.height; ++i) {
        if (DGifGetLine(gif.file, line.data(), static_cast<int>(frame.width)) == GIF_ERROR) return Failure(gif.file);
        const long y = frame.interlaced ? InterlacedRow(i, frame.height) : i;
        uint8_t* d = canvas.Row(frame.top + y) + frame.left * bpp;
        for (long x = 0; x < frame.width; ++x, d += bpp) {
            const int index = line[x];
            if (index == frame.transparent) continue;
            if (index < map->ColorCount) {
                const GifColorType& c = map->Colors[index];
                d[0] = c.Blue, d[1] = c.Green, d[2] = c.Red;
            } else {
                d[0] = d[1] = d[2] = 0;  // an index past the palette: black
            }
            if (bits == kAlphaBits) d[3] = 0xff;  // opaque
        }
        if (!canvas.Tick(i + 1, frame.height)) return kAborted;
    }
    return kOk;
}

}  // namespace ifnorva
