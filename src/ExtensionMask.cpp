#include "ExtensionMask.h"

#include <algorithm>

#include "../lib/rtl/AnsiText.h"

namespace {

// Only this much of the mask's text counts.
constexpr size_t kMaskLength = 255;

}  // namespace

TExtensionMask::TExtensionMask(const std::string& text, char separator) {
    std::string piece;
    for (char c : text.substr(0, kMaskLength)) {
        if (c == separator) {
            extensions_.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    extensions_.push_back(std::move(piece));

    for (const std::string& ext : extensions_) {
        lowerSuffixes_.push_back(rtl::AnsiLowerCase("." + ext));
        longestSuffix_ = std::max(longestSuffix_, lowerSuffixes_.back().size());
    }
}

bool TExtensionMask::Matches(const std::string& path, size_t start) const {
    // As EndsWithText(path, "." + extension) for each extension, with the path
    // lowered once. Lowering works character by character, so the end of the
    // path, taken from a character boundary, lowers as it does within the whole
    // path; an end of plain ASCII needs no call to the system at all.
    const auto& lead = rtl::LeadByteTable();
    const size_t want = path.size() > longestSuffix_ ? path.size() - longestSuffix_ : 0;
    if (start > want) start = 0;
    size_t from = start;
    for (size_t i = start; i < want;) {
        i += (lead[static_cast<unsigned char>(path[i])] && i + 1 < path.size()) ? 2 : 1;
        if (i <= want) from = i;
    }
    std::string tail = path.substr(from);
    bool ascii = true;
    for (char& c : tail) {
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (!ascii) tail = rtl::AnsiLowerCase(path.substr(from));
    for (const std::string& s : lowerSuffixes_)
        if (s.size() <= tail.size() && tail.compare(tail.size() - s.size(), s.size(), s) == 0) return true;
    return false;
}
