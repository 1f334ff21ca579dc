// JPEG through libjpeg-turbo (SIMD), straight into the host's bottom-up BGR
// block, or into the host's own 32-bit rows (GetPictureInto); EXIF
// orientation applied while the rows are placed, an embedded colour profile
// (APP2 ICC_PROFILE, possibly split over several) as the rows are read.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "Codec.h"
#include "JpegParallel.h"

namespace ifnorva {
namespace {

// The APP1 segment that holds the EXIF block, kept whole (a segment is at most
// 64 KB).
constexpr int kExifMarker = JPEG_APP0 + 1;
// The APP2 segments that carry an ICC profile in pieces.
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr unsigned kLongestMarker = 0xffff;

// JFIF density units.
constexpr int kDotsPerInch = 1, kDotsPerCm = 2;

// Rows decoded at a time, and the bytes of the pixels they are read as.
constexpr long kBatchRows = 16;
constexpr size_t kBgrBytes = 3, kCmykBytes = 4, kGreyBytes = 1;
constexpr unsigned kFullSample = 255;

// Each scan of a multi-scan (progressive) file passes over every block of its
// components, and one that changes nothing (runs of empty bands, or
// arithmetic coding) takes a few bytes however many blocks it covers. So the
// work is bounded, not the scans: the blocks visited, summed over the scans,
// each visit up to 60 ns under Wine (a refinement over empty blocks). Every
// file may make 2^23 visits (half a second): the usual progression (6 passes
// over a grey picture, 5.3 over a 4:2:0 one) of 60 megapixels even without
// data, or a few dozen scans of a smaller picture. Each byte of the file buys
// 12 more: a 4:2:0 photo of half a bit per pixel pays for 32 passes at any
// size, a flat picture's DC scans (a bit per block) for the usual progression
// at the largest. A file under a megabyte stops after 21 million visits at
// most.
constexpr uint64_t kFreeBlockVisits = uint64_t(1) << 23;
constexpr uint64_t kBlockVisitsPerByte = 12;
// Beside that, libjpeg-turbo's own limit for untrusted files: each scan costs
// its setup, however small the picture.
constexpr int kMaxScans = 500;

struct Job {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    int failure = kBrokenData;
    // The row of blocks (of the scan being read) at which the data ran out.
    long eof_block_row = -1;
    // The data ran out at all (libjpeg then reads a made-up end marker).
    bool ran_out = false;
    // Past the header: the rows are being decoded.
    bool decoding = false;
    // Block visits of the scans begun so far (the last of them counted), and
    // how many the file may make.
    int counted_scan = 0;
    uint64_t visits = 0;
    uint64_t budget = 0;
    // Whether to keep the colour profile, and the profile kept (libjpeg's
    // malloc'ed block).
    bool colour = false;
    JOCTET* icc = nullptr;
    unsigned icc_bytes = 0;
};

// cinfo is the first member of Job.
Job* JobOf(j_common_ptr c) { return reinterpret_cast<Job*>(c); }

[[noreturn]] void Fail(Job* job, int failure) {
    job->failure = failure;
    longjmp(job->jump, 1);
}

// libjpeg's own exit() must never run inside a host: leave by longjmp.
void ErrorExit(j_common_ptr c) { Fail(JobOf(c), c->err->msg_code == JERR_OUT_OF_MEMORY ? kNoMemory : kBrokenData); }

// The data ended inside a scan, before its last row of blocks: the rest would
// be made up, a broken picture. A file that lacks only its end marker runs out
// in the last row (read ahead) or between scans; so does a progressive file
// cut between two scans, which is whole at a lower quality.
bool CutInsideAScan(const Job& job) {
    return job.eof_block_row >= 0 && job.eof_block_row + 1 < static_cast<long>(job.cinfo.total_iMCU_rows);
}

void EmitMessage(j_common_ptr c, int level) {
    if (level >= 0 || c->err->msg_code != JWRN_JPEG_EOF) return;
    Job* job = JobOf(c);
    job->ran_out = true;
    if (job->eof_block_row < 0) job->eof_block_row = job->cinfo.input_iMCU_row;
    // No use decoding made-up data: a huge picture of a few bytes costs nothing.
    if (job->decoding && CutInsideAScan(*job)) Fail(job, kBrokenData);
}

void OutputMessage(j_common_ptr) {}

// Called before each row of blocks is read, the scan's layout set: a scan is
// counted once, before any of its work.
void Monitor(j_common_ptr c) {
    Job* job = JobOf(c);
    const jpeg_decompress_struct& ci = job->cinfo;
    if (ci.input_scan_number == job->counted_scan) return;
    job->counted_scan = ci.input_scan_number;
    job->visits += uint64_t(ci.MCUs_per_row) * ci.MCU_rows_in_scan * static_cast<unsigned>(ci.blocks_in_MCU);
    if (ci.input_scan_number > kMaxScans || job->visits > job->budget) Fail(job, kBrokenData);
}

// Destroys the decompressor whichever way the decode ends.
struct Guard {
    Job& job;
    ~Guard() {
        jpeg_destroy_decompress(&job.cinfo);
        std::free(job.icc);
    }
};

// Makes the decompressor and reads the header: after it, the output size and
// the orientation are known. Between setjmp and the return nothing with a
// destructor lives in these frames, so a longjmp out of libjpeg skips nothing.
int ReadHeader(Job& job, Bytes in, int* orientation);

int Orientation(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == kExifMarker && m->data_length >= kExifSignatureBytes &&
            std::memcmp(m->data, kExifSignature, kExifSignatureBytes) == 0)
            return ExifOrientation(m->data, m->data_length);
    }
    return kUpright;
}

void Density(const jpeg_decompress_struct& cinfo, unsigned* x, unsigned* y) {
    *x = *y = 0;
    if (cinfo.density_unit == kDotsPerInch) {
        *x = cinfo.X_density;
        *y = cinfo.Y_density;
    } else if (cinfo.density_unit == kDotsPerCm) {
        *x = (cinfo.X_density * kTenthMmPerInch + kTenthMmPerCm / 2) / kTenthMmPerCm;
        *y = (cinfo.Y_density * kTenthMmPerInch + kTenthMmPerCm / 2) / kTenthMmPerCm;
    }
}

int ReadHeader(Job& job, Bytes in, int* orientation) {
    std::memset(&job.cinfo, 0, sizeof job.cinfo);
    job.cinfo.err = jpeg_std_error(&job.err);
    job.err.error_exit = ErrorExit;
    job.err.emit_message = EmitMessage;
    job.err.output_message = OutputMessage;
    job.budget = kFreeBlockVisits + kBlockVisitsPerByte * in.size;
    if (setjmp(job.jump)) return job.failure;
    jpeg_create_decompress(&job.cinfo);
    job.progress.progress_monitor = Monitor;
    job.cinfo.progress = &job.progress;
    // jpeg_mem_src takes an unsigned long size.
    jpeg_mem_src(&job.cinfo, in.data, static_cast<unsigned long>(in.size));
    jpeg_save_markers(&job.cinfo, kExifMarker, kLongestMarker);
    if (job.colour) jpeg_save_markers(&job.cinfo, kIccMarker, kLongestMarker);
    jpeg_read_header(&job.cinfo, TRUE);
    // A profile whose pieces do not fit together is no profile.
    if (job.colour && !jpeg_read_icc_profile(&job.cinfo, &job.icc, &job.icc_bytes)) job.icc = nullptr;
    *orientation = Orientation(job.cinfo);
    return kOk;
}

// Adobe's CMYK files store the inks inverted (0 = full ink).
void CmykToBgr(const uint8_t* s, uint8_t* d, long w, bool inverted) {
    for (long x = 0; x < w; ++x, s += kCmykBytes, d += kBgrBytes) {
        unsigned c = s[0], m = s[1], y = s[2], k = s[3];
        if (!inverted) {
            c = kFullSample - c, m = kFullSample - m, y = kFullSample - y, k = kFullSample - k;
        }
        // Each ink's remainder times the black's, rounded.
        d[0] = static_cast<uint8_t>((y * k + kFullSample / 2) / kFullSample);
        d[1] = static_cast<uint8_t>((m * k + kFullSample / 2) / kFullSample);
        d[2] = static_cast<uint8_t>((c * k + kFullSample / 2) / kFullSample);
    }
}

void GreyToBgr(const uint8_t* s, uint8_t* d, long w) {
    for (long x = 0; x < w; ++x, d += kBgrBytes) d[0] = d[1] = d[2] = s[x];
}

// Whether an ICC profile's header names grey as its colour space.
bool IsGreyProfile(const JOCTET* icc, unsigned bytes) {
    constexpr unsigned kSpaceAt = 16;
    return icc && bytes >= kSpaceAt + 4 && std::memcmp(icc + kSpaceAt, "GRAY", 4) == 0;
}

// Decodes the rows. strip holds the rows that cannot go straight into the
// canvas (CMYK or grey read as such, or a turned picture); it is sized by the
// caller. colour converts the rows as they come: CMYK and grey from
// source_row into strip, BGR where it lies; rows that go straight into the
// canvas are handed to background instead, when there is one.
int ReadRows(Job& job, Canvas& canvas, int orientation, Pixels source, const ColourConversion& colour,
             RowConversion* background, std::vector<uint8_t>& strip, std::vector<uint8_t>& source_row) {
    if (setjmp(job.jump)) return job.failure;
    jpeg_decompress_struct& ci = job.cinfo;
    job.decoding = true;
    jpeg_start_decompress(&ci);
    const long w = ci.output_width, h = ci.output_height;
    // The canvas was made for the size its scaling was expected to give.
    if ((SwapsSides(orientation) ? h : w) != canvas.width() || (SwapsSides(orientation) ? w : h) != canvas.height())
        return kInternalError;
    const bool indirect = source != Pixels::kBgr;
    const bool direct = orientation == kUpright && !indirect;
    const size_t row_bytes = static_cast<size_t>(w) * static_cast<size_t>(canvas.bits() / 8);
    uint8_t* rows[kBatchRows];
    while (ci.output_scanline < ci.output_height) {
        const long y0 = ci.output_scanline;
        const long n = h - y0 < kBatchRows ? h - y0 : kBatchRows;
        long got;
        if (indirect) {
            got = 0;
            for (long i = 0; i < n; ++i) {
                uint8_t* r = source_row.data();
                if (jpeg_read_scanlines(&ci, &r, 1) != 1) break;
                rows[i] = strip.data() + static_cast<size_t>(i) * row_bytes;
                if (colour)
                    colour.Convert(r, rows[i], w);
                else if (source == Pixels::kGrey)
                    GreyToBgr(r, rows[i], w);
                else
                    CmykToBgr(r, rows[i], w, ci.saw_Adobe_marker);
                ++got;
            }
        } else {
            for (long i = 0; i < n; ++i)
                rows[i] = direct ? canvas.Row(y0 + i) : strip.data() + static_cast<size_t>(i) * row_bytes;
            got = jpeg_read_scanlines(&ci, rows, static_cast<JDIMENSION>(n));
            if (background && direct && got > 0)
                background->Ready(y0 + got);
            else
                for (long i = 0; i < got; ++i) colour.Convert(rows[i], rows[i], w);
        }
        if (got <= 0) return kBrokenData;
        PlaceRows(rows, got, y0, w, h, orientation, canvas);
        if (!canvas.Tick(y0 + got, h)) return kAborted;
    }
    return kOk;
}

// The scaled IDCT's denominator: M/8 for M from 1 to 8.
constexpr unsigned kDctSize = 8;

// A side of the picture decoded at m/kDctSize, as libjpeg rounds it.
long ScaledSide(long side, unsigned m) {
    return static_cast<long>((static_cast<uint64_t>(side) * m + kDctSize - 1) / kDctSize);
}

// The scaled IDCT keeps the lowest frequencies of each block, which is not
// what an area average keeps: a sharp line comes out spread, and ringing at
// 3/8, 5/8 and 7/8. From three times the shown size on, at 1/4 or 1/2, the
// host's area reduction takes the rest and lines look as they do reduced from
// the whole picture (PSNR over 45 dB); 1/8's block averages, spread again by
// that reduction, stay below 36 dB however large.
constexpr long kShownMargin = 3;
constexpr unsigned kLeastEighths = 2;

// Sets the least of 1/4 and 1/2 whose output is kShownMargin times what is
// shown (given after the orientation), or else the whole picture; w and h
// take the output size.
void ScaleToCover(jpeg_decompress_struct& ci, bool turned, Shown shown, long* w, long* h) {
    long cover_w, cover_h;
    if (!CoverSize(turned ? *h : *w, turned ? *w : *h, shown, &cover_w, &cover_h)) return;
    if (turned) std::swap(cover_w, cover_h);
    cover_w *= kShownMargin;
    cover_h *= kShownMargin;
    unsigned m = kLeastEighths;
    while (m < kDctSize && (ScaledSide(*w, m) < cover_w || ScaledSide(*h, m) < cover_h)) m *= 2;
    ci.scale_num = m;
    ci.scale_denom = kDctSize;
    *w = ScaledSide(*w, m);
    *h = ScaledSide(*h, m);
}

}  // namespace

int JpegInfo(Bytes in, bool whole, Info* info) {
    Job job;
    Guard guard{job};
    int orientation = kUpright;
    const int r = ReadHeader(job, in, &orientation);
    // The header reader stops at the first scan; whatever it made of a head it
    // ran off the end of (a made-up end marker) may not be the file's answer.
    if (job.ran_out && !whole) return kNeedMore;
    if (r != kOk) return r;
    const bool turned = SwapsSides(orientation);
    info->width = turned ? job.cinfo.image_height : job.cinfo.image_width;
    info->height = turned ? job.cinfo.image_width : job.cinfo.image_height;
    info->bits = kOpaqueBits;
    Density(job.cinfo, &info->xdpi, &info->ydpi);
    if (turned) std::swap(info->xdpi, info->ydpi);  // as the turned picture's rows and columns
    return kOk;
}

int JpegDecode(Bytes in, Canvas& canvas, Shown shown) {
    Job job;
    Guard guard{job};
    job.colour = true;
    int orientation = kUpright;
    int r = ReadHeader(job, in, &orientation);
    if (r != kOk) return r;
    jpeg_decompress_struct& ci = job.cinfo;
    long w = ci.image_width, h = ci.image_height;
    // Only the decoded size must fit the limits: a picture too large to hold
    // whole is still shown reduced.
    ScaleToCover(ci, SwapsSides(orientation), shown, &w, &h);
    if (!SizeAcceptable(w, h)) return kNoMemory;
    const bool whole = ci.scale_num == ci.scale_denom;  // else m/8, as ScaleToCover set it
    const bool cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
    // A grey picture is expanded to BGR by libjpeg, unless a grey profile is
    // to convert it: that takes the grey itself. (An RGB profile converts the
    // expanded grey.)
    const bool grey = ci.jpeg_color_space == JCS_GRAYSCALE && IsGreyProfile(job.icc, job.icc_bytes);
    const Pixels source = grey   ? Pixels::kGrey
                          : cmyk ? (ci.saw_Adobe_marker ? Pixels::kInvertedCmyk : Pixels::kCmyk)
                                 : Pixels::kBgr;
    // The host's own rows take a whole picture that libjpeg gives as colour
    // pixels, written as BGRX; the rest (CMYK, a grey profile's) it asks
    // GetPicture for.
    if (canvas.HasTarget() && (source != Pixels::kBgr || !whole)) return kNotImplemented;
    const bool turned = SwapsSides(orientation);
    unsigned xdpi, ydpi;
    Density(ci, &xdpi, &ydpi);
    r = canvas.HasTarget()
            ? canvas.AllocateInTarget(turned ? h : w, turned ? w : h)
            : canvas.Allocate(turned ? h : w, turned ? w : h, kOpaqueBits, turned ? ydpi : xdpi, turned ? xdpi : ydpi);
    if (r != kOk) return r;
    const bool bgrx = canvas.bits() == kAlphaBits;
    ci.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR;
    const Pixels layout = bgrx ? Pixels::kBgra : Pixels::kBgr;  // kBgra's fourth byte is left as it is
    const ColourConversion colour =
        ColourConversion::ToSrgb({job.icc, job.icc_bytes}, source == Pixels::kBgr ? layout : source, layout);
    if (!canvas.Tick(0, h)) return kAborted;
    // A reduced photo's Huffman decoding is most of its time: on several
    // threads where the file allows.
    if (!whole && source == Pixels::kBgr) {
        r = DecodeReducedInParallel(ci, ci.scale_num, orientation, canvas);
        if (r == kOk && colour) colour.ConvertCanvas(canvas);
        if (r != kNotImplemented) return r;
    }
    std::vector<uint8_t> strip, source_row;
    if (orientation != kUpright || source != Pixels::kBgr)
        strip.resize(static_cast<size_t>(w) * static_cast<size_t>(canvas.bits() / 8) * kBatchRows);
    if (source != Pixels::kBgr) source_row.resize(static_cast<size_t>(w) * (grey ? kGreyBytes : kCmykBytes));
    // An upright photo's colours are converted on other threads as its rows
    // come (it ends before the canvas it converts).
    std::unique_ptr<RowConversion> background;
    if (colour && orientation == kUpright && source == Pixels::kBgr)
        background.reset(new RowConversion(colour, canvas));
    r = ReadRows(job, canvas, orientation, source, colour, background.get(), strip, source_row);
    if (r != kOk) return r;
    if (background) background->Finish();
    return CutInsideAScan(job) ? kBrokenData : kOk;
}

}  // namespace ifnorva
