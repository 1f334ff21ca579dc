// Scaling of 32-bit pixels by area: each new pixel is the average of the part
// of the picture that it covers, so that a large reduction keeps every detail's
// share instead of picking single pixels.
#pragma once
#include <cstdint>

namespace forms {

// src: sh rows of sw pixels, top first; dst: dh rows of dw pixels. All sizes > 0.
// Throws std::bad_alloc when there is no memory for its work (dst then incomplete).
// The fourth byte of each pixel is carried like the colours.
void ResampleArea(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh);

}  // namespace forms
