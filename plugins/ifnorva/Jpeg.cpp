// JPEG through libjpeg-turbo (SIMD), straight into the host's bottom-up BGR
// block; EXIF orientation applied while the rows are placed.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "Codec.h"

namespace ifnorva {
namespace {

// A progressive file can hold any number of scans, each a pass over the whole
// picture: past this many it is hostile, not slow.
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
};

// cinfo is the first member of Job.
Job* JobOf(j_common_ptr c) { return reinterpret_cast<Job*>(c); }

// libjpeg's own exit() must never run inside a host: leave by longjmp.
void ErrorExit(j_common_ptr c) {
    Job* job = JobOf(c);
    job->failure = c->err->msg_code == JERR_OUT_OF_MEMORY ? kNoMemory : kBrokenData;
    longjmp(job->jump, 1);
}

void EmitMessage(j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) {
        Job* job = JobOf(c);
        job->ran_out = true;
        if (job->eof_block_row < 0) job->eof_block_row = job->cinfo.input_iMCU_row;
    }
}

void OutputMessage(j_common_ptr) {}

void Monitor(j_common_ptr c) {
    Job* job = JobOf(c);
    if (job->cinfo.input_scan_number > kMaxScans) {
        job->failure = kBrokenData;
        longjmp(job->jump, 1);
    }
}

// Destroys the decompressor whichever way the decode ends.
struct Guard {
    Job& job;
    ~Guard() { jpeg_destroy_decompress(&job.cinfo); }
};

// Makes the decompressor and reads the header: after it, the output size and
// the orientation are known. Between setjmp and the return nothing with a
// destructor lives in these frames, so a longjmp out of libjpeg skips nothing.
int ReadHeader(Job& job, Bytes in, int* orientation);

int Orientation(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return ExifOrientation(m->data, m->data_length);
    }
    return 1;
}

void Density(const jpeg_decompress_struct& cinfo, unsigned* x, unsigned* y) {
    *x = *y = 0;
    if (cinfo.density_unit == 1) {
        *x = cinfo.X_density;
        *y = cinfo.Y_density;
    } else if (cinfo.density_unit == 2) {
        *x = (cinfo.X_density * 254u + 50u) / 100u;
        *y = (cinfo.Y_density * 254u + 50u) / 100u;
    }
}

int ReadHeader(Job& job, Bytes in, int* orientation) {
    std::memset(&job.cinfo, 0, sizeof job.cinfo);
    job.cinfo.err = jpeg_std_error(&job.err);
    job.err.error_exit = ErrorExit;
    job.err.emit_message = EmitMessage;
    job.err.output_message = OutputMessage;
    if (setjmp(job.jump)) return job.failure;
    jpeg_create_decompress(&job.cinfo);
    job.progress.progress_monitor = Monitor;
    job.cinfo.progress = &job.progress;
    // jpeg_mem_src takes an unsigned long size.
    jpeg_mem_src(&job.cinfo, in.data, static_cast<unsigned long>(in.size));
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&job.cinfo, TRUE);
    *orientation = Orientation(job.cinfo);
    return kOk;
}

// Copies n BGR rows of the source (starting at source row y0) to where the
// orientation puts them. Sources rows are w pixels wide, h rows in all.
void Place(uint8_t* const* rows, long n, long y0, long w, long h, int o, Canvas& c) {
    if (o <= 4) {
        for (long i = 0; i < n; ++i) {
            const long y = y0 + i;
            uint8_t* d = c.Row(o == 3 || o == 4 ? h - 1 - y : y);
            const uint8_t* s = rows[i];
            if (o == 1 || o == 4) {
                if (d != s) std::memcpy(d, s, static_cast<size_t>(w) * 3);
            } else {
                for (long x = 0; x < w; ++x) std::memcpy(d + (w - 1 - x) * 3, s + x * 3, 3);
            }
        }
        return;
    }
    // The transposing ones: a source row becomes an output column. A strip of
    // rows at once turns that into short runs along each output row.
    const bool down = o == 5 || o == 6;   // output row grows with source x
    const bool right = o == 5 || o == 8;  // output column grows with source y
    for (long x = 0; x < w; ++x) {
        uint8_t* d = c.Row(down ? x : w - 1 - x);
        for (long i = 0; i < n; ++i) {
            const long y = y0 + i;
            std::memcpy(d + (right ? y : h - 1 - y) * 3, rows[i] + x * 3, 3);
        }
    }
}

void CmykToBgr(const uint8_t* s, uint8_t* d, long w, bool inverted) {
    for (long x = 0; x < w; ++x, s += 4, d += 3) {
        unsigned c = s[0], m = s[1], y = s[2], k = s[3];
        if (!inverted) {
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        d[0] = static_cast<uint8_t>((y * k + 127) / 255);
        d[1] = static_cast<uint8_t>((m * k + 127) / 255);
        d[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

// Decodes the rows. strip holds the rows that cannot go straight into the
// canvas (CMYK, or a turned picture); it is sized by the caller.
int ReadRows(Job& job, Canvas& canvas, int orientation, bool cmyk, std::vector<uint8_t>& strip,
             std::vector<uint8_t>& cmyk_row) {
    if (setjmp(job.jump)) return job.failure;
    jpeg_decompress_struct& ci = job.cinfo;
    jpeg_start_decompress(&ci);
    const long w = ci.output_width, h = ci.output_height;
    const bool direct = orientation == 1 && !cmyk;
    const long batch = 16;
    uint8_t* rows[16];
    while (ci.output_scanline < ci.output_height) {
        const long y0 = ci.output_scanline;
        const long n = h - y0 < batch ? h - y0 : batch;
        long got;
        if (cmyk) {
            got = 0;
            for (long i = 0; i < n; ++i) {
                uint8_t* r = cmyk_row.data();
                if (jpeg_read_scanlines(&ci, &r, 1) != 1) break;
                rows[i] = strip.data() + static_cast<size_t>(i) * w * 3;
                CmykToBgr(r, rows[i], w, ci.saw_Adobe_marker);
                ++got;
            }
        } else {
            for (long i = 0; i < n; ++i)
                rows[i] = direct ? canvas.Row(y0 + i) : strip.data() + static_cast<size_t>(i) * w * 3;
            got = jpeg_read_scanlines(&ci, rows, static_cast<JDIMENSION>(n));
        }
        if (got <= 0) return kBrokenData;
        Place(rows, got, y0, w, h, orientation, canvas);
        if (!canvas.Tick(y0 + got, h)) return kAborted;
    }
    return kOk;
}

}  // namespace

int JpegInfo(Bytes in, bool whole, Info* info) {
    Job job;
    Guard guard{job};
    int orientation = 1;
    const int r = ReadHeader(job, in, &orientation);
    // The header reader stops at the first scan; whatever it made of a head it
    // ran off the end of (a made-up end marker) may not be the file's answer.
    if (job.ran_out && !whole) return kNeedMore;
    if (r != kOk) return r;
    const bool turned = orientation >= 5;
    info->width = turned ? job.cinfo.image_height : job.cinfo.image_width;
    info->height = turned ? job.cinfo.image_width : job.cinfo.image_height;
    info->bits = 24;
    Density(job.cinfo, &info->xdpi, &info->ydpi);
    if (turned) std::swap(info->xdpi, info->ydpi);  // as the turned picture's rows and columns
    return kOk;
}

int JpegDecode(Bytes in, Canvas& canvas) {
    Job job;
    Guard guard{job};
    int orientation = 1;
    int r = ReadHeader(job, in, &orientation);
    if (r != kOk) return r;
    jpeg_decompress_struct& ci = job.cinfo;
    const long w = ci.image_width, h = ci.image_height;
    if (!SizeAcceptable(w, h)) return kNoMemory;
    const bool cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
    ci.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    const bool turned = orientation >= 5;
    unsigned xdpi, ydpi;
    Density(ci, &xdpi, &ydpi);
    r = canvas.Allocate(turned ? h : w, turned ? w : h, 24, turned ? ydpi : xdpi, turned ? xdpi : ydpi);
    if (r != kOk) return r;
    if (!canvas.Tick(0, h)) return kAborted;
    std::vector<uint8_t> strip, cmyk_row;
    if (orientation != 1 || cmyk) strip.resize(static_cast<size_t>(w) * 3 * 16);
    if (cmyk) cmyk_row.resize(static_cast<size_t>(w) * 4);
    r = ReadRows(job, canvas, orientation, cmyk, strip, cmyk_row);
    if (r != kOk) return r;
    // The data ended inside a scan, before its last row of blocks: the rest is
    // made up, a broken picture. A file that lacks only its end marker runs out
    // in the last row (read ahead) or between scans; so does a progressive file
    // cut between two scans, which is whole at a lower quality.
    if (job.eof_block_row >= 0 && job.eof_block_row + 1 < static_cast<long>(ci.total_iMCU_rows)) return kBrokenData;
    return kOk;
}

}  // namespace ifnorva
