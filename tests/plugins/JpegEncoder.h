// Photos encoded with the plug-in's own libjpeg, for tests that need real
// coefficients (a flat picture has none): grey or RGB samples, sequential or
// in the given scans.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace jpegencoder {

struct Encoder {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    jmp_buf jump;
    unsigned char* out = nullptr;  // jpeg_mem_dest's, malloc'ed
    unsigned long size = 0;
};

[[noreturn]] inline void EncodeError(j_common_ptr c) { longjmp(reinterpret_cast<Encoder*>(c)->jump, 1); }

// Changes to libjpeg's settings (sampling, tables, restart markers) made
// after the defaults and the quality, with what the caller passed for them.
typedef void (*Adjust)(jpeg_compress_struct* c, const void* context);

// The picture (components 1: grey, 3: RGB, rows packed) as a JPEG of the given
// quality: sequential, or in the given scans. Empty when libjpeg fails.
// Nothing with a destructor lives here between setjmp and a longjmp.
inline std::string Encode(const uint8_t* samples, long w, long h, int components, int quality,
                          const jpeg_scan_info* scans = nullptr, int num_scans = 0, Adjust adjust = nullptr,
                          const void* context = nullptr) {
    Encoder e;
    e.c.err = jpeg_std_error(&e.err);
    e.err.error_exit = EncodeError;
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&e.c);
        std::free(e.out);
        return {};
    }
    jpeg_create_compress(&e.c);
    jpeg_mem_dest(&e.c, &e.out, &e.size);
    e.c.image_width = static_cast<JDIMENSION>(w);
    e.c.image_height = static_cast<JDIMENSION>(h);
    e.c.input_components = components;
    e.c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&e.c);
    jpeg_set_quality(&e.c, quality, TRUE);
    if (adjust) adjust(&e.c, context);
    e.c.scan_info = scans;
    e.c.num_scans = num_scans;
    jpeg_start_compress(&e.c, TRUE);
    const size_t row_bytes = static_cast<size_t>(w) * static_cast<size_t>(components);
    while (e.c.next_scanline < e.c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + static_cast<size_t>(e.c.next_scanline) * row_bytes);
        jpeg_write_scanlines(&e.c, &row, 1);
    }
    jpeg_finish_compress(&e.c);
    jpeg_destroy_compress(&e.c);
    std::string bytes(reinterpret_cast<const char*>(e.out), e.size);
    std::free(e.out);
    return bytes;
}

}  // namespace jpegencoder
