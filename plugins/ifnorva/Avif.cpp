// AVIF: the container (ISO-BMFF boxes: the primary item of the meta box, its
// properties and its bytes) read here with every size checked; the AV1 frames
// decoded by dav1d. Of an image sequence the primary item is shown, which the
// encoders make the first frame. Colour and alpha are separate AV1 pictures of
// the same size, converted from YUV to BGR here (chroma upsampled bilinearly,
// as the reference library's best quality does), alpha taken from the item
// that refers to the primary as its auxiliary alpha. The rotation (irot) and
// mirroring (imir) are applied, in that order; a clean aperture (clap) is
// ignored: the whole coded picture is shown.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <dav1d/dav1d.h>

#include "Codec.h"
#include "Workers.h"

namespace ifnorva {
namespace {

constexpr uint32_t Tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Big-endian reads within [at, end) of the data; a read that would pass end
// fails and leaves the cursor alone.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t at, size_t end) : p_(data), at_(at), end_(end) {}
    bool Skip(size_t n) {
        if (end_ - at_ < n) return false;
        at_ += n;
        return true;
    }
    bool Read(unsigned bytes, uint64_t* v) {
        if (end_ - at_ < bytes) return false;
        uint64_t r = 0;
        for (unsigned i = 0; i < bytes; ++i) r = r << 8 | p_[at_ + i];
        at_ += bytes;
        *v = r;
        return true;
    }
    template <class T>
    bool Get(T* v) {
        uint64_t r;
        if (!Read(sizeof(T), &r)) return false;
        *v = static_cast<T>(r);
        return true;
    }
    size_t at() const { return at_; }
    size_t left() const { return end_ - at_; }

private:
    const uint8_t* p_;
    size_t at_, end_;
};

struct Box {
    uint32_t type = 0;
    size_t body = 0, end = 0;
};

// The box whose header is at `at`, within [at, end). kNeedMore when the data
// (a head of the file, not whole) ends inside the header or the box.
int ReadBox(Bytes in, size_t at, size_t end, bool whole, Box* box) {
    // Cut short by the end of the head, or by the end of what holds the box.
    const int cut = !whole && in.size < end ? kNeedMore : kBrokenData;
    Cursor c(in.data, at, std::min(end, in.size));
    uint32_t size32, type;
    if (!c.Get(&size32) || !c.Get(&type)) return cut;
    uint64_t size = size32;
    if (size32 == 1 && !c.Read(8, &size)) return cut;
    if (size32 == 0) size = end - at;  // to the end of what holds it
    const size_t header = c.at() - at;
    if (size < header || size > end - at) return kBrokenData;
    box->type = type;
    box->body = c.at();
    box->end = at + static_cast<size_t>(size);
    if (box->end > in.size) return whole ? kBrokenData : kNeedMore;
    return kOk;
}

// A full box's version and flags.
bool FullBox(Cursor& c, uint8_t* version, uint32_t* flags) {
    uint32_t v;
    if (!c.Get(&v)) return false;
    *version = static_cast<uint8_t>(v >> 24);
    *flags = v & 0xffffff;
    return true;
}

struct Extent {
    uint64_t offset, length;
};

struct Item {
    uint32_t id = 0;
    uint32_t type = 0;
    unsigned method = 0;  // 0: in the file, 1: in the meta box's idat
    std::vector<Extent> extents;
    std::vector<uint16_t> properties;  // indices into the ipco's, from 1
};

struct Meta {
    uint32_t primary = 0;
    bool has_primary = false;
    std::vector<Item> items;
    std::vector<Box> properties;
    std::vector<std::pair<uint32_t, uint32_t>> auxiliary;  // an item, the item it serves
    Box idat;
    bool has_idat = false;
    Item* Find(uint32_t id) {
        for (Item& i : items)
            if (i.id == id) return &i;
        return nullptr;
    }
    Item& Get(uint32_t id) {
        if (Item* i = Find(id)) return *i;
        items.emplace_back();
        items.back().id = id;
        return items.back();
    }
};

int ReadIloc(const uint8_t* p, const Box& b, Meta* m) {
    Cursor c(p, b.body, b.end);
    uint8_t version;
    uint32_t flags;
    uint16_t sizes, method16;
    if (!FullBox(c, &version, &flags) || version > 2 || !c.Get(&sizes)) return kBrokenData;
    const unsigned offset_size = sizes >> 12, length_size = sizes >> 8 & 15, base_size = sizes >> 4 & 15;
    const unsigned index_size = version >= 1 ? sizes & 15 : 0;
    auto valid = [](unsigned n) { return n == 0 || n == 4 || n == 8; };
    if (!valid(offset_size) || !valid(length_size) || !valid(base_size) || !valid(index_size)) return kBrokenData;
    uint64_t count;
    if (!c.Read(version < 2 ? 2 : 4, &count)) return kBrokenData;
    for (uint64_t n = 0; n < count; ++n) {
        uint64_t id, base = 0, extents, ignored;
        if (!c.Read(version < 2 ? 2 : 4, &id)) return kBrokenData;
        unsigned method = 0;
        if (version >= 1) {
            if (!c.Get(&method16)) return kBrokenData;
            method = method16 & 15;
        }
        if (!c.Read(2, &ignored) || !c.Read(base_size, &base) || !c.Read(2, &extents)) return kBrokenData;
        Item& item = m->Get(static_cast<uint32_t>(id));
        item.method = method;
        item.extents.clear();
        for (uint64_t e = 0; e < extents; ++e) {
            uint64_t offset = 0, length = 0;
            if (!c.Read(index_size, &ignored) || !c.Read(offset_size, &offset) || !c.Read(length_size, &length))
                return kBrokenData;
            if (offset > UINT64_MAX - base) return kBrokenData;
            item.extents.push_back({base + offset, length});
        }
    }
    return kOk;
}

int ReadIinf(Bytes in, const Box& b, Meta* m) {
    Cursor c(in.data, b.body, b.end);
    uint8_t version;
    uint32_t flags;
    uint64_t count;
    if (!FullBox(c, &version, &flags) || !c.Read(version == 0 ? 2 : 4, &count)) return kBrokenData;
    size_t at = c.at();
    for (uint64_t n = 0; n < count; ++n) {
        Box infe;
        if (ReadBox(in, at, b.end, true, &infe) != kOk) return kBrokenData;
        at = infe.end;
        if (infe.type != Tag("infe")) continue;
        Cursor e(in.data, infe.body, infe.end);
        uint8_t v;
        uint64_t id;
        uint32_t type;
        // Versions 0 and 1 name no item type: not an image item of AVIF.
        if (!FullBox(e, &v, &flags) || v < 2) continue;
        if (!e.Read(v == 2 ? 2 : 4, &id) || !e.Skip(2) || !e.Get(&type)) return kBrokenData;
        m->Get(static_cast<uint32_t>(id)).type = type;
    }
    return kOk;
}

int ReadIref(Bytes in, const Box& b, Meta* m) {
    Cursor c(in.data, b.body, b.end);
    uint8_t version;
    uint32_t flags;
    if (!FullBox(c, &version, &flags)) return kBrokenData;
    const unsigned id_bytes = version == 0 ? 2 : 4;
    for (size_t at = c.at(); at < b.end;) {
        Box r;
        if (ReadBox(in, at, b.end, true, &r) != kOk) return kBrokenData;
        at = r.end;
        if (r.type != Tag("auxl")) continue;
        Cursor e(in.data, r.body, r.end);
        uint64_t from, count, to;
        if (!e.Read(id_bytes, &from) || !e.Read(2, &count)) return kBrokenData;
        for (uint64_t n = 0; n < count; ++n) {
            if (!e.Read(id_bytes, &to)) return kBrokenData;
            m->auxiliary.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
        }
    }
    return kOk;
}

int ReadIprp(Bytes in, const Box& b, Meta* m) {
    for (size_t at = b.body; at < b.end;) {
        Box x;
        if (ReadBox(in, at, b.end, true, &x) != kOk) return kBrokenData;
        at = x.end;
        if (x.type == Tag("ipco")) {
            for (size_t p = x.body; p < x.end;) {
                Box prop;
                if (ReadBox(in, p, x.end, true, &prop) != kOk) return kBrokenData;
                p = prop.end;
                m->properties.push_back(prop);
            }
        } else if (x.type == Tag("ipma")) {
            Cursor c(in.data, x.body, x.end);
            uint8_t version;
            uint32_t flags, count;
            if (!FullBox(c, &version, &flags) || !c.Get(&count)) return kBrokenData;
            for (uint32_t n = 0; n < count; ++n) {
                uint64_t id;
                uint8_t associations;
                if (!c.Read(version < 1 ? 2 : 4, &id) || !c.Get(&associations)) return kBrokenData;
                Item& item = m->Get(static_cast<uint32_t>(id));
                for (unsigned a = 0; a < associations; ++a) {
                    uint64_t v;
                    if (!c.Read(flags & 1 ? 2 : 1, &v)) return kBrokenData;
                    const uint16_t index = static_cast<uint16_t>(v & (flags & 1 ? 0x7fff : 0x7f));
                    if (index) item.properties.push_back(index);
                }
            }
        }
    }
    return kOk;
}

int ReadMetaBox(Bytes in, const Box& meta, Meta* m) {
    Cursor c(in.data, meta.body, meta.end);
    uint8_t version;
    uint32_t flags;
    if (!FullBox(c, &version, &flags)) return kBrokenData;
    bool pictures = false;
    for (size_t at = c.at(); at < meta.end;) {
        Box b;
        if (ReadBox(in, at, meta.end, true, &b) != kOk) return kBrokenData;
        at = b.end;
        Cursor d(in.data, b.body, b.end);
        int r = kOk;
        switch (b.type) {
        case Tag("hdlr"): {
            uint32_t handler;
            pictures = FullBox(d, &version, &flags) && d.Skip(4) && d.Get(&handler) && handler == Tag("pict");
            break;
        }
        case Tag("pitm"): {
            uint64_t id;
            if (!FullBox(d, &version, &flags) || !d.Read(version == 0 ? 2 : 4, &id)) return kBrokenData;
            m->primary = static_cast<uint32_t>(id);
            m->has_primary = true;
            break;
        }
        case Tag("iloc"):
            r = ReadIloc(in.data, b, m);
            break;
        case Tag("iinf"):
            r = ReadIinf(in, b, m);
            break;
        case Tag("iref"):
            r = ReadIref(in, b, m);
            break;
        case Tag("iprp"):
            r = ReadIprp(in, b, m);
            break;
        case Tag("idat"):
            m->idat = b;
            m->has_idat = true;
            break;
        default:
            break;
        }
        if (r != kOk) return r;
    }
    return pictures && m->has_primary ? kOk : kBrokenData;
}

// The meta box of the file, read from the top-level boxes after ftyp.
int ReadMeta(Bytes in, bool whole, Meta* m) {
    for (size_t at = 0;;) {
        if (at == in.size && whole) return kBrokenData;  // no meta box
        Box b;
        // A box before the meta box (an mdat first) that ends past the head
        // asks for more too: the meta box lies after it.
        const int r = ReadBox(in, at, whole ? in.size : SIZE_MAX, whole, &b);
        if (r != kOk) return r;
        if (b.type == Tag("meta")) return ReadMetaBox(in, b, m);
        at = b.end;
    }
}

// A property of an item, the last of its kind (there should be one).
const Box* PropertyOf(const Meta& m, const Item& item, uint32_t type) {
    const Box* found = nullptr;
    for (uint16_t i : item.properties)
        if (i <= m.properties.size() && m.properties[i - 1].type == type) found = &m.properties[i - 1];
    return found;
}

// The alpha of the primary item: an item that names it as what it is an
// auxiliary of, with the auxiliary type of alpha.
const Item* AlphaOf(Bytes in, Meta& m) {
    static const char kAlphaUrn[] = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
    static const char kHevcAlphaUrn[] = "urn:mpeg:hevc:2015:auxid:1";
    for (const auto& a : m.auxiliary) {
        if (a.second != m.primary) continue;
        const Item* item = m.Find(a.first);
        if (!item || item->type != Tag("av01")) continue;
        const Box* aux = PropertyOf(m, *item, Tag("auxC"));
        if (!aux || aux->end - aux->body < 4) continue;
        const char* urn = reinterpret_cast<const char*>(in.data + aux->body + 4);
        const size_t n = aux->end - aux->body - 4;
        auto is = [urn, n](const char* s, size_t len) { return n >= len && std::memcmp(urn, s, len) == 0; };
        if (is(kAlphaUrn, sizeof kAlphaUrn) || is(kHevcAlphaUrn, sizeof kHevcAlphaUrn)) return item;
    }
    return nullptr;
}

// What the decode needs of the container.
struct Picture {
    long width = 0, height = 0;  // as coded (ispe)
    const Item* colour = nullptr;
    const Item* alpha = nullptr;
    int angle = 0;    // irot: quarter turns anticlockwise
    int mirror = -1;  // imir: 0 exchanges top and bottom, 1 left and right
    Bytes icc{nullptr, 0};
    bool has_cicp = false;  // an nclx colour box: its code points of H.273
    int primaries = 0, transfer = 0, matrix = 0;
    bool Turned() const { return angle & 1; }
};

int Describe(Bytes in, bool whole, Meta* m, Picture* pic) {
    int r = ReadMeta(in, whole, m);
    if (r != kOk) return r;
    const Item* item = m->Find(m->primary);
    // Pictures made of tiles (grid) and other kinds are not decoded.
    if (!item || item->type != Tag("av01")) return kBrokenData;
    const Box* ispe = PropertyOf(*m, *item, Tag("ispe"));
    if (!ispe) return kBrokenData;
    Cursor c(in.data, ispe->body, ispe->end);
    uint8_t version;
    uint32_t flags, w, h;
    if (!FullBox(c, &version, &flags) || !c.Get(&w) || !c.Get(&h)) return kBrokenData;
    if (w == 0 || h == 0) return kBrokenData;
    // Reported as they are; GetPicture refuses what is over the limits.
    if (w > 0x7fffffff || h > 0x7fffffff) return kNoMemory;
    pic->width = static_cast<long>(w);
    pic->height = static_cast<long>(h);
    pic->colour = item;
    pic->alpha = AlphaOf(in, *m);
    if (const Box* irot = PropertyOf(*m, *item, Tag("irot")); irot && irot->end > irot->body)
        pic->angle = in.data[irot->body] & 3;
    if (const Box* imir = PropertyOf(*m, *item, Tag("imir")); imir && imir->end > imir->body)
        pic->mirror = in.data[imir->body] & 1;
    for (uint16_t i : item->properties) {
        if (i > m->properties.size() || m->properties[i - 1].type != Tag("colr")) continue;
        const Box& colr = m->properties[i - 1];
        Cursor d(in.data, colr.body, colr.end);
        uint32_t kind;
        uint16_t primaries, transfer, matrix;
        if (!d.Get(&kind)) continue;
        if (kind == Tag("prof") || kind == Tag("rICC")) {
            pic->icc = {in.data + d.at(), d.left()};
        } else if (kind == Tag("nclx") && d.Get(&primaries) && d.Get(&transfer) && d.Get(&matrix)) {
            pic->has_cicp = true;
            pic->primaries = primaries;
            pic->transfer = transfer;
            pic->matrix = matrix;
        }
    }
    return kOk;
}

// The bytes of an item: its extents, in the file or in the idat, one after
// another (copied into store when there are several).
int ItemBytes(Bytes in, const Meta& m, const Item& item, std::vector<uint8_t>& store, Bytes* out) {
    if (item.extents.empty() || item.method > 1 || (item.method == 1 && !m.has_idat)) return kBrokenData;
    const uint64_t begin = item.method == 1 ? m.idat.body : 0;
    const uint64_t end = item.method == 1 ? m.idat.end : in.size;
    auto fits = [&](const Extent& e) {
        // A length of 0 is the rest of the file.
        return e.offset <= end - begin && e.length <= end - begin - e.offset;
    };
    for (const Extent& e : item.extents)
        if (!fits(e)) return kBrokenData;
    auto length = [&](const Extent& e) { return e.length ? e.length : end - begin - e.offset; };
    if (item.extents.size() == 1) {
        const Extent& e = item.extents[0];
        *out = {in.data + begin + e.offset, static_cast<size_t>(length(e))};
        return kOk;
    }
    uint64_t total = 0;
    for (const Extent& e : item.extents) {
        total += length(e);
        if (total > in.size) return kBrokenData;
    }
    store.resize(static_cast<size_t>(total));
    size_t at = 0;
    for (const Extent& e : item.extents) {
        std::memcpy(store.data() + at, in.data + begin + e.offset, static_cast<size_t>(length(e)));
        at += static_cast<size_t>(length(e));
    }
    *out = {store.data(), store.size()};
    return kOk;
}

// dav1d's threads: as many as the picture can use, within the machine's and 8.
int ThreadsFor(long width, long height) {
    constexpr uint64_t kPixelsPerThread = 256 * 1024;
    const uint64_t by_size = (uint64_t(width) * uint64_t(height)) / kPixelsPerThread + 1;
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min<uint64_t>({by_size, hw, 8}));
}

struct Decoder {
    Dav1dContext* context = nullptr;
    Dav1dData data{};
    Dav1dPicture picture{};
    ~Decoder() {
        dav1d_data_unref(&data);
        dav1d_picture_unref(&picture);
        if (context) dav1d_close(&context);
    }
};

void KeepBytes(const uint8_t*, void*) {}  // the bytes are the caller's

int Failure(int dav1d_error) { return dav1d_error == DAV1D_ERR(ENOMEM) ? kNoMemory : kBrokenData; }

// Decodes the AV1 frame of an item into d.picture; its size must be the
// item's, so that no frame larger than the checked size is ever taken.
int DecodeFrame(Bytes obus, long width, long height, Decoder& d) {
    Dav1dSettings s;
    dav1d_default_settings(&s);
    s.n_threads = ThreadsFor(width, height);
    s.max_frame_delay = 1;  // one frame: no frame threads waiting for more
    s.frame_size_limit = static_cast<unsigned>(kMaxPixels);
    s.all_layers = 0;
    int r = dav1d_open(&d.context, &s);
    if (r < 0) return kNoMemory;
    r = dav1d_data_wrap(&d.data, obus.data, obus.size, KeepBytes, nullptr);
    if (r < 0) return Failure(r);
    for (bool retried = false;;) {
        if (d.data.sz) {
            r = dav1d_send_data(d.context, &d.data);
            if (r < 0 && r != DAV1D_ERR(EAGAIN)) return Failure(r);
        }
        r = dav1d_get_picture(d.context, &d.picture);
        if (r == 0) break;
        if (r != DAV1D_ERR(EAGAIN)) return Failure(r);
        if (!d.data.sz) {
            if (retried) return kBrokenData;  // all sent, and no picture came
            retried = true;
        }
    }
    if (d.picture.p.w != width || d.picture.p.h != height) return kBrokenData;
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
    long height;
    int shift_x, shift_y;  // chroma subsampling
};

Planes PlanesOf(const Dav1dPicture& p) {
    const int shift_x = p.p.layout == DAV1D_PIXEL_LAYOUT_I420 || p.p.layout == DAV1D_PIXEL_LAYOUT_I422;
    const int shift_y = p.p.layout == DAV1D_PIXEL_LAYOUT_I420;
    return {{static_cast<const uint8_t*>(p.data[0]), static_cast<const uint8_t*>(p.data[1]),
             static_cast<const uint8_t*>(p.data[2])},
            {p.stride[0], p.stride[1], p.stride[1]},
            p.p.h,
            shift_x,
            shift_y};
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
};

// Converts stored rows [y_begin, y_end) of w pixels into the sink; chroma is
// a scratch row of the caller's.
template <class T, class Sink>
void ConvertRows(const Planes& p, const Matrix& m, long w, long y_begin, long y_end, const Sink& sink,
                 std::vector<int32_t>& chroma) {
    chroma.resize(static_cast<size_t>(w) * 4);
    int32_t* const u = chroma.data();
    int32_t* const v = u + 2 * w;
    const int32_t centre = m.uv_offset * kChromaWeight;
    const long chroma_rows = p.shift_y ? (p.height + 1) >> 1 : p.height;
    const ptrdiff_t step = sink.Step();
    for (long y = y_begin; y < y_end; ++y) {
        const T* ys = reinterpret_cast<const T*>(p.data[0] + y * p.stride[0]);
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
        const long cy = y >> p.shift_y;
        long farther = cy;
        if (p.shift_y) farther = (y & 1) ? (cy + 1 < chroma_rows ? cy + 1 : cy) : (cy > 0 ? cy - 1 : cy);
        for (int k = 1; k <= 2; ++k) {
            const T* nearer = reinterpret_cast<const T*>(p.data[k] + cy * p.stride[k]);
            const T* other = reinterpret_cast<const T*>(p.data[k] + farther * p.stride[k]);
            UpsampleRow(nearer, other, w, p.shift_x, p.shift_y != 0, k == 1 ? u : v);
        }
        for (long x = 0; x < w; ++x, d += step) {
            const int32_t yy = (ys[x] - m.y_offset) * m.y;
            const int32_t cb = u[x] - centre, cr = v[x] - centre;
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
        const T* a = reinterpret_cast<const T*>(p.data[0] + y * p.stride[0]);
        uint8_t* d = sink.Row(y);
        for (long x = 0; x < w; ++x, d += step) Sink::PutAlpha(d, (a[x] - m.y_offset) * m.y);
    }
}

bool FullRange(const Dav1dPicture& p) { return p.seq_hdr->color_range != 0; }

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
    int depth, adepth;
    bool alpha;

    const ColourConversion* wide;  // from 16-bit samples, or none

    template <class Sink>
    void Rows(Band& band, const Sink& sink, long y, long end) const {
        if (depth == 8)
            ConvertRows<uint8_t>(planes, m, width, y, end, sink, band.chroma);
        else
            ConvertRows<uint16_t>(planes, m, width, y, end, sink, band.chroma);
        if (!alpha) return;
        if (adepth == 8)
            AlphaRows<uint8_t>(aplanes, am, width, y, end, sink);
        else
            AlphaRows<uint16_t>(aplanes, am, width, y, end, sink);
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
int Convert(const Picture& pic, const Dav1dPicture& colour, const Dav1dPicture* alpha, const ColourConversion* wide,
            Canvas& canvas) {
    const bool grey = colour.p.layout == DAV1D_PIXEL_LAYOUT_I400;
    // The container's matrix, else the one the AV1 stream names.
    const int code = pic.has_cicp ? pic.matrix : colour.seq_hdr->mtrx;
    Conversion c{PlanesOf(colour),
                 {},
                 MatrixFor(code, FullRange(colour), colour.p.bpc, grey),
                 {},
                 PlacementOf(canvas, pic),
                 pic.width,
                 colour.p.bpc,
                 8,
                 alpha != nullptr,
                 wide};
    if (alpha) {
        c.am = MatrixFor(0, FullRange(*alpha), alpha->p.bpc, true);
        c.aplanes = PlanesOf(*alpha);
        c.adepth = alpha->p.bpc;
    }
    const long h = pic.height;
    const long threads = std::min<long>(ThreadsFor(pic.width, pic.height), (h + kStripeRows - 1) / kStripeRows);
    std::vector<Band> bands(static_cast<size_t>(threads));
    for (long i = 0; i < threads; ++i) {
        bands[i].begin = h * i / threads, bands[i].end = h * (i + 1) / threads;
        bands[i].chroma.resize(static_cast<size_t>(pic.width) * 4);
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
    Meta m;
    Picture pic;
    const int r = Describe(in, whole, &m, &pic);
    if (r != kOk) return r;
    ShownSize(pic, &info->width, &info->height);
    info->bits = pic.alpha ? kAlphaBits : kOpaqueBits;
    return kOk;
}

int AvifDecode(Bytes in, Canvas& canvas) {
    Meta m;
    Picture pic;
    int r = Describe(in, true, &m, &pic);
    if (r != kOk) return r;
    // AV1 codes sides of up to 65536; one that long is a hostile file's, whatever its area.
    constexpr long kMaxSide = 65535;
    if (!SizeAcceptable(pic.width, pic.height) || pic.width > kMaxSide || pic.height > kMaxSide) return kNoMemory;
    std::vector<uint8_t> store, alpha_store;
    Bytes obus, alpha_obus{nullptr, 0};
    r = ItemBytes(in, m, *pic.colour, store, &obus);
    if (r != kOk) return r;
    if (pic.alpha) {
        r = ItemBytes(in, m, *pic.alpha, alpha_store, &alpha_obus);
        if (r != kOk) return r;
    }
    long w, h;
    ShownSize(pic, &w, &h);
    r = canvas.Allocate(w, h, pic.alpha ? kAlphaBits : kOpaqueBits, 0, 0);
    if (r != kOk) return r;
    if (!canvas.Tick(0, 2 * pic.height)) return kAborted;
    Decoder colour, alpha;
    r = DecodeFrame(obus, pic.width, pic.height, colour);
    if (r != kOk) return r;
    if (pic.alpha) {
        r = DecodeFrame(alpha_obus, pic.width, pic.height, alpha);
        if (r != kOk) return r;
    }
    if (!canvas.Tick(pic.height, 2 * pic.height)) return kAborted;
    // A profile says what the colours are; else the code points of the
    // container, or of the AV1 stream where it has none. A picture of more
    // than 8 bits goes to them in 16-bit samples (a PQ picture's shadows
    // need more steps than 8 bits have); the profile takes 8 bits.
    const Pixels layout = pic.alpha ? Pixels::kBgra : Pixels::kBgr;
    const Dav1dSequenceHeader& seq = *colour.picture.seq_hdr;
    const int primaries = pic.has_cicp ? pic.primaries : seq.pri, transfer = pic.has_cicp ? pic.transfer : seq.trc;
    ColourConversion wide;
    if (!pic.icc.size && colour.picture.p.bpc > 8)
        wide = ColourConversion::FromCicp(primaries, transfer, pic.alpha ? Pixels::kRgba16 : Pixels::kRgb16);
    r = Convert(pic, colour.picture, pic.alpha ? &alpha.picture : nullptr, wide ? &wide : nullptr, canvas);
    if (r != kOk) return r;
    if (pic.icc.size)
        ColourConversion::ToSrgb(pic.icc, layout, layout).ConvertCanvas(canvas);
    else if (!wide)
        ColourConversion::FromCicp(primaries, transfer, layout).ConvertCanvas(canvas);
    if (pic.alpha) canvas.WhitenTransparent();
    return kOk;
}

}  // namespace ifnorva
