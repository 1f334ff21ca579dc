#include "FileGroups.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "../lib/rtl/Parallel.h"

// Testing every directory against every file costs directories x files x path
// length. Instead: every directory path begins with the first one (the target
// directory), so a directory path can only occur where that text occurs; at
// each such place the directories that occur are exactly those whose paths are
// prefixes of the rest of the file path. Those prefixes are looked up by
// hash, in one pass over the file path.
namespace {

constexpr uint64_t kBase = 0x100000001b3ULL;

class DirectoryTable {
public:
    explicit DirectoryTable(const std::vector<std::string>& dirs) : dirs_(dirs) {
        size_t capacity = 16;
        while (capacity < dirs.size() * 2) capacity *= 2;
        slots_.assign(capacity, Slot{});
        for (size_t i = 0; i < dirs.size(); ++i) {
            const std::string& d = dirs[i];
            if (d.size() >= lengthUsed_.size()) lengthUsed_.resize(d.size() + 1, false);
            lengthUsed_[d.size()] = true;
            uint64_t h = 0;
            for (unsigned char c : d) h = h * kBase + c + 1;
            Insert(h, static_cast<int>(i));
        }
    }

    // The highest index among the directories whose path is text[0, n) for some n; -1 when none.
    int LastPrefixOf(std::string_view text) const {
        int best = -1;
        uint64_t h = 0;
        const size_t limit = std::min(text.size(), lengthUsed_.size() - 1);
        for (size_t n = 1; n <= limit; ++n) {
            h = h * kBase + static_cast<unsigned char>(text[n - 1]) + 1;
            if (lengthUsed_[n]) best = std::max(best, Find(h, text.substr(0, n)));
        }
        return best;
    }

private:
    struct Slot {
        uint64_t hash = 0;
        int index = -1;
    };

    void Insert(uint64_t h, int index) {
        // Equal paths share one slot holding the highest index.
        size_t s = static_cast<size_t>(h) & (slots_.size() - 1);
        while (slots_[s].index >= 0) {
            if (slots_[s].hash == h &&
                dirs_[static_cast<size_t>(slots_[s].index)] == dirs_[static_cast<size_t>(index)]) {
                slots_[s].index = std::max(slots_[s].index, index);
                return;
            }
            s = (s + 1) & (slots_.size() - 1);
        }
        slots_[s] = {h, index};
    }

    int Find(uint64_t h, std::string_view text) const {
        for (size_t s = static_cast<size_t>(h) & (slots_.size() - 1); slots_[s].index >= 0;
             s = (s + 1) & (slots_.size() - 1)) {
            if (slots_[s].hash == h && dirs_[static_cast<size_t>(slots_[s].index)] == text) return slots_[s].index;
        }
        return -1;
    }

    const std::vector<std::string>& dirs_;
    std::vector<Slot> slots_;
    std::vector<bool> lengthUsed_{false};
};

// The longest text that every directory path begins with.
std::string_view CommonBeginning(const std::vector<std::string>& dirs) {
    if (dirs.empty()) return {};
    std::string_view common = dirs.front();
    for (const std::string& d : dirs) {
        size_t n = 0;
        while (n < common.size() && n < d.size() && common[n] == d[n]) ++n;
        common = common.substr(0, n);
    }
    return common;
}

}  // namespace

std::vector<std::string> GroupByDirectory(std::vector<std::string> files, const std::vector<std::string>& dirs,
                                          size_t prefixLength) {
    const DirectoryTable table(dirs);
    const std::string_view anchor = CommonBeginning(dirs);

    // Each file's group depends on nothing but the file: a long list is shared out.
    std::vector<int> group(files.size(), -1);
    rtl::ForEachBand(static_cast<int>(files.size()), 4096, [&](int from, int to) {
        for (size_t i = static_cast<size_t>(from); i < static_cast<size_t>(to); ++i) {
            const std::string_view f = files[i];
            int best = -1;
            for (size_t at = f.find(anchor); at != std::string_view::npos; at = f.find(anchor, at + 1)) {
                best = std::max(best, table.LastPrefixOf(f.substr(at)));
                if (at == f.size()) break;
            }
            group[i] = best;
        }
    });

    // Counting sort by group, stable within each group: first each file's place in the list.
    std::vector<size_t> start(dirs.size() + 1, 0);
    for (int g : group)
        if (g >= 0) ++start[static_cast<size_t>(g) + 1];
    for (size_t g = 0; g < dirs.size(); ++g) start[g + 1] += start[g];
    std::vector<std::string> lines(start[dirs.size()]);
    for (size_t i = 0; i < files.size(); ++i) {
        if (group[i] < 0) continue;
        std::string& line = lines[start[static_cast<size_t>(group[i])]++];
        // The file's own text, its beginning cut off where it lies: no copy.
        line = std::move(files[i]);
        line.erase(0, std::min(prefixLength, line.size()));
    }
    return lines;
}
