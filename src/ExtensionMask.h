// The extensions of the "FileMask" setting, and whether a path ends in one of
// them. Made whole from the mask's text and never changed afterwards, so that
// the folder walk's threads can all ask it at once.
#pragma once
#include <string>
#include <vector>

class TExtensionMask {
public:
    // A mask without extensions: nothing ends in one.
    TExtensionMask() = default;
    // The first 255 characters of text, split at every separator: each piece,
    // also an empty one, is an extension exactly as written (no dot, case kept).
    TExtensionMask(const std::string& text, char separator);

    const std::vector<std::string>& Extensions() const { return extensions_; }

    // Whether path ends in "." followed by one of the extensions, letter case ignored.
    bool Matches(const std::string& path) const { return Matches(path, 0); }
    // The same for a path in which a character is known to begin at start (the
    // walk knows where a name begins): only the rest is read.
    bool Matches(const std::string& path, size_t start) const;

private:
    std::vector<std::string> extensions_;
    // The suffixes "." + extension, lower-cased once.
    std::vector<std::string> lowerSuffixes_;
    size_t longestSuffix_ = 0;
};
