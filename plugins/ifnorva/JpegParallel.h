// A reduced decode of a plain baseline JPEG with its Huffman decoding spread
// over several threads.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "Codec.h"

namespace ifnorva {

// Decodes the scan that libjpeg has read the header of (ci, its source a
// memory block) at eighths/8 (2 or 4) into canvas, which is allocated at that
// size with the orientation applied. Each pixel is the average of the whole
// picture's pixels it covers, computed from the coefficients. kNotImplemented
// for a file it does not take (progressive, arithmetic, 12-bit, other
// samplings, CMYK, a short scan) and for data that depart from the plain form
// in any way (a broken code, a missing or misplaced restart marker, a scan
// cut short, the threads never falling into step): the caller then decodes
// it with libjpeg, as before, and what the canvas holds is written over.
// kAborted when the host asked to stop.
int DecodeReducedInParallel(const jpeg_decompress_struct& ci, unsigned eighths, int orientation, Canvas& canvas);

}  // namespace ifnorva
