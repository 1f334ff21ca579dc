// Grey JPEGs of any size, level 128 everywhere, written byte by byte: every
// coefficient is zero, so the data is as short as the format allows and a
// picture of 2^27 pixels takes a few hundred kilobytes. Made by the plug-in
// tests and the decode benchmark: no encoder needed, the same bytes on every
// machine.
#pragma once

#include <cstdint>
#include <string>

namespace flatjpeg {

// Entropy-coded bytes: bits most significant first, each 0xFF followed by a
// stuffed zero, the last byte padded with ones.
class BitWriter {
public:
    void Put(uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>(byte_ << 1 | ((bits >> i) & 1));
            if (++filled_ == 8) Flush();
        }
    }
    // count zero bits (long stretches of them are the bulk of a flat picture).
    void Zeros(uint64_t count) {
        for (; count > 0 && filled_ != 0; --count) Put(0, 1);
        out_.append(static_cast<size_t>(count / 8), '\0');
        Put(0, static_cast<int>(count % 8));
    }
    std::string Finish() {
        while (filled_ != 0) Put(1, 1);
        return std::move(out_);
    }

private:
    void Flush() {
        out_ += static_cast<char>(byte_);
        if (byte_ == 0xFF) out_ += '\0';
        byte_ = 0;
        filled_ = 0;
    }
    std::string out_;
    uint8_t byte_ = 0;
    int filled_ = 0;
};

inline std::string Marker(unsigned marker) { return "\xFF" + std::string(1, static_cast<char>(marker)); }
inline std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A marker segment: the marker, its length (which counts itself) and body.
inline std::string Segment(unsigned marker, const std::string& body) {
    return Marker(marker) + Be16(static_cast<unsigned>(body.size() + 2)) + body;
}

constexpr unsigned kSof0 = 0xC0, kSof2 = 0xC2, kDht = 0xC4, kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB;
constexpr int kLastCoefficient = 63;
// The longest end-of-band run one code gives: 2^15 - 1 blocks.
constexpr uint64_t kLongestRun = 0x7FFF;
// Of the run codes: 2^14..2^15-1 blocks (14 extra bits) gets the one-bit
// code 0; the others, 2^r..2^(r+1)-1 blocks for r = 0..13, five-bit codes
// 10000.. in order.
constexpr int kLongRunBits = 14;
constexpr uint32_t kShortRunCodes = 0x10;
constexpr int kShortRunCodeBits = 5;

// The blocks of every scan of the one component.
inline uint64_t Blocks(long width, long height) {
    return static_cast<uint64_t>((width + 7) / 8) * static_cast<uint64_t>((height + 7) / 8);
}

// A Huffman table (class and id in tc_th) with the given code counts per
// length 1..16 and its symbols.
inline std::string Table(unsigned tc_th, const std::string& counts16, const std::string& symbols) {
    return std::string(1, static_cast<char>(tc_th)) + counts16 + symbols;
}

inline std::string Header(unsigned sof, long width, long height) {
    std::string j = Marker(kSoi);
    j += Segment(kDqt, std::string(1, '\0') + std::string(64, '\1'));  // table 0: every step 1
    j += Segment(sof, std::string(1, 8) + Be16(static_cast<unsigned>(height)) + Be16(static_cast<unsigned>(width)) +
                          std::string("\x01\x01\x11\x00", 4));  // one component, 1x1, table 0
    // DC: difference category 0 as the one-bit code 0.
    std::string dc_counts(16, '\0');
    dc_counts[0] = 1;
    j += Segment(kDht, Table(0x00, dc_counts, std::string(1, '\0')));
    return j;
}

// A scan header of the one component: spectral band ss..se, successive
// approximation ah (bit refined, 0 for a first scan) and al.
inline std::string ScanHeader(int ss, int se, int ah, int al) {
    return Segment(kSos, std::string("\x01\x01\x00", 3) + static_cast<char>(ss) + static_cast<char>(se) +
                             static_cast<char>(ah << 4 | al));
}

// An AC scan's data: every block empty, as end-of-band runs.
inline std::string EmptyBands(uint64_t blocks) {
    BitWriter bits;
    while (blocks > 0) {
        const uint64_t run = blocks < kLongestRun ? blocks : kLongestRun;
        int r = 0;
        while ((run >> (r + 1)) != 0) ++r;
        if (r == kLongRunBits)
            bits.Put(0, 1);
        else
            bits.Put(kShortRunCodes + static_cast<uint32_t>(r), kShortRunCodeBits);
        bits.Put(static_cast<uint32_t>(run - (uint64_t(1) << r)), r);
        blocks -= run;
    }
    return bits.Finish();
}

// Progressive: the DC scan, the AC coefficients at half precision, their
// refinement, and then that refinement `repeats` times more (each a pass over
// every block that changes nothing).
inline std::string Progressive(long width, long height, int repeats) {
    const uint64_t blocks = Blocks(width, height);
    std::string j = Header(kSof2, width, height);
    // AC: the end-of-band run codes (classes r << 4).
    std::string ac_counts(16, '\0');
    ac_counts[0] = 1;
    ac_counts[kShortRunCodeBits - 1] = kLongRunBits;
    std::string runs(1, static_cast<char>(kLongRunBits << 4));
    for (int r = 0; r < kLongRunBits; ++r) runs += static_cast<char>(r << 4);
    j += Segment(kDht, Table(0x10, ac_counts, runs));
    BitWriter dc;
    dc.Zeros(blocks);
    j += ScanHeader(0, 0, 0, 0) + dc.Finish();
    const std::string empty = EmptyBands(blocks);
    j += ScanHeader(1, kLastCoefficient, 0, 1) + empty;
    const std::string refinement = ScanHeader(1, kLastCoefficient, 1, 0) + empty;
    for (int i = 0; i <= repeats; ++i) j += refinement;
    return j + Marker(kEoi);
}

// Sequential (baseline): one scan, each block a zero DC difference and an end
// of block, two bits.
inline std::string Baseline(long width, long height) {
    std::string j = Header(kSof0, width, height);
    std::string ac_counts(16, '\0');
    ac_counts[0] = 1;
    j += Segment(kDht, Table(0x10, ac_counts, std::string(1, '\0')));  // end of block: code 0
    BitWriter data;
    data.Zeros(2 * Blocks(width, height));
    return j + ScanHeader(0, kLastCoefficient, 0, 0) + data.Finish() + Marker(kEoi);
}

}  // namespace flatjpeg
