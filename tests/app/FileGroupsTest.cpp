// The grouping of the file list against the plain rule it stands for: for each
// directory from the last to the first, the files whose path contains the
// directory's path leave the file list, in order, and go in front of the lines
// gathered so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "FileGroups.h"
#include "rtl/AnsiText.h"
#include "rtl/StringList.h"

namespace {

using Lines = std::vector<std::string>;

// The rule, step by step, on copies of the sorted lists.
Lines GroupByRule(Lines files, const Lines& dirs, size_t prefixLength) {
    Lines shown;
    for (size_t d = dirs.size(); d-- > 0;) {
        const std::string& dir = dirs[d];
        Lines group;
        for (size_t i = 0; i < files.size();) {
            if (!dir.empty() && files[i].find(dir) != std::string::npos) {
                group.push_back(files[i].size() > prefixLength ? files[i].substr(prefixLength) : std::string());
                files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        shown.insert(shown.begin(), group.begin(), group.end());
    }
    return shown;
}

// Sorted as the main window sorts its lists before grouping them.
Lines Sorted(Lines lines) {
    rtl::SortAnsiText(lines);
    return lines;
}

// Lines in the test output readable even where they hold Shift_JIS bytes.
std::string Show(const Lines& lines) {
    std::string out;
    for (const std::string& l : lines) {
        out += "  \"";
        for (unsigned char c : l) {
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
        out += "\"\n";
    }
    return out;
}

struct Case {
    const char* what;
    Lines files;
    Lines dirs;
    size_t prefixLength;
    Lines expected;
};

TEST(GroupByDirectory, ListsTheLinesOfHandWorkedCases) {
    const std::string sjisTarget = "C:\\\x83\x5C";  // C:\ソ, its trail byte a "\"
    const std::string hyo = "\x95\x5C";             // 表
    const Case cases[] = {
        {"a file whose name begins with a directory's name joins that directory",
         {"C:\\pics\\b.jpg", "C:\\pics\\A.png", "C:\\pics\\zoom.jpg", "C:\\pics\\art\\e.BMP", "C:\\pics\\zoo\\c.gif",
          "C:\\pics\\zoo\\deep\\d.jpg"},
         {"C:\\pics", "C:\\pics\\art", "C:\\pics\\zoo", "C:\\pics\\zoo\\deep"},
         8,
         {"A.png", "b.jpg", "art\\e.BMP", "zoo\\c.gif", "zoom.jpg", "zoo\\deep\\d.jpg"}},
        {"a relative target: a directory path found inside a longer path, not at its start",
         {"a\\b\\a\\y.jpg", "a\\b\\a\\z.jpg", "a\\b\\a\\" + hyo + ".jpg", "a\\z\\q.jpg"},
         {"a", "a\\b", "a\\b\\a", "a\\z"},
         2,
         {"b\\a\\y.jpg", "b\\a\\" + hyo + ".jpg", "b\\a\\z.jpg", "z\\q.jpg"}},
        {"a double-byte name whose trail byte is a backslash",
         {sjisTarget + "\\" + hyo + "\\z\\a.jpg", sjisTarget + "\\" + hyo + "x.jpg",
          sjisTarget + "\\" + hyo + "\\y.jpg"},
         {sjisTarget, sjisTarget + "\\" + hyo, sjisTarget + "\\" + hyo + "\\z"},
         sjisTarget.size() + 1,
         {hyo + "\\y.jpg", hyo + "x.jpg", hyo + "\\z\\a.jpg"}},
        {"a drive root as the target",
         {"d:\\\\x.jpg", "d:\\\\p\\y.jpg"},
         {"d:\\", "d:\\\\p"},
         4,
         {"x.jpg", "p\\y.jpg"}},
        {"case variants match byte for byte though they sort as equals; a duplicate directory gets nothing",
         {"C:\\t\\Zoo\\a.jpg", "C:\\t\\zoo\\b.jpg", "C:\\t\\zoom.jpg", "C:\\t\\Zoom.jpg", "C:\\t\\m.jpg"},
         {"C:\\t", "C:\\t\\zoo", "C:\\t\\Zoo", "C:\\t\\zoo"},
         5,
         {"m.jpg", "Zoo\\a.jpg", "Zoom.jpg", "zoo\\b.jpg", "zoom.jpg"}},
        {"an empty directory path matches nothing; a file in no directory is left out",
         {"a.jpg", "x\\b.jpg"},
         {"", "x"},
         0,
         {"x\\b.jpg"}},
        {"no directories", {"a.jpg"}, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Lines files = Sorted(c.files), dirs = Sorted(c.dirs);
        const Lines got = GroupByDirectory(files, dirs, c.prefixLength);
        EXPECT_EQ(c.expected, got) << "got:\n" << Show(got);
        EXPECT_EQ(c.expected, GroupByRule(files, dirs, c.prefixLength));
    }
}

// ---- Random trees ------------------------------------------------------------

// Names that overlap one another on purpose: prefixes of each other, case
// variants, double-byte names with a "\" trail byte, names equal to a target.
const char* const kDirNames[] = {
    "zoo",
    "Zoo",
    "zoom",
    "a",
    "b",
    "x",
    "pics",
    "art",
    "d:",
    "A",
    "\x95\x5C",                  // 表
    "\x83\x5C",                  // ソ
    "\x83\x5C\x83\x74\x83\x67",  // ソフト
    "\x95\x5C\x8E\xA6",          // 表示
    "a\x95\x5C",
    "\x8E\xCA\x90\x5E",  // a表, 写真
};
const char* const kFileStems[] = {
    "b",
    "zoo",
    "zoom",
    "Zoom",
    "a",
    "c",
    "e",
    "x\x95\x5C",
    "\x95\x5C",
    "\x83\x5C",
    "\x83\x5C\x83\x74\x83\x67",
    "IMG_0001",
    "img_0001",
    "pics",
};
const char* const kExtensions[] = {".jpg", ".JPG", ".png", ".bmp", ".gif"};
// How OpenDir may be given its directory: full, relative, a drive root, a
// share, with a double-byte name.
const char* const kTargets[] = {"C:\\pics", "a", "x\\a", "d:\\", "\\\\srv\\share", "C:\\\x83\x5C", "zoo"};

template <size_t N>
const char* Pick(std::mt19937& rng, const char* const (&pool)[N]) {
    return pool[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

int Roll(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

struct Tree {
    std::string directory;
    Lines files;
    Lines dirs;
};

// Paths as the walk builds them: base is a directory's path with its final "\".
void Grow(std::mt19937& rng, const std::string& base, int depth, Tree& t) {
    for (int n = Roll(rng, 0, 6); n > 0; --n) t.files.push_back(base + Pick(rng, kFileStems) + Pick(rng, kExtensions));
    if (depth == 0) return;
    for (int n = Roll(rng, 0, 3); n > 0; --n) {
        const std::string dir = base + Pick(rng, kDirNames);  // the same name twice makes duplicates
        t.dirs.push_back(dir);
        Grow(rng, dir + "\\", depth - 1, t);
    }
}

Tree RandomTree(std::mt19937& rng) {
    Tree t;
    t.directory = Pick(rng, kTargets);
    t.dirs.push_back(t.directory);
    Grow(rng, t.directory + "\\", Roll(rng, 1, 4), t);
    if (!t.dirs.empty() && Roll(rng, 0, 3) == 0)
        t.dirs.push_back(t.dirs[static_cast<size_t>(Roll(rng, 0, static_cast<int>(t.dirs.size()) - 1))]);
    return t;
}

TEST(GroupByDirectory, GivesTheRuleLinesForRandomTrees) {
    size_t linesCompared = 0;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        std::mt19937 rng(seed);
        const Tree t = RandomTree(rng);
        const Lines files = Sorted(t.files), dirs = Sorted(t.dirs);
        const size_t prefix = t.directory.size() + 1;
        const Lines expected = GroupByRule(files, dirs, prefix);
        const Lines got = GroupByDirectory(files, dirs, prefix);
        ASSERT_EQ(expected, got) << "seed " << seed << ", target " << Show({t.directory}) << "files:\n"
                                 << Show(files) << "dirs:\n"
                                 << Show(dirs) << "got:\n"
                                 << Show(got);
        linesCompared += expected.size();
    }
    // The trees are not all empty: the comparison covered real lists.
    EXPECT_GT(linesCompared, 5000u);
}

// ---- Random texts --------------------------------------------------------------

// Paths that need not be well formed: directory paths with or without a common
// beginning, found at any place of a file path, also across a double-byte
// character's trail byte; empty directory paths; prefixes longer than a path.
const char* const kPieces[] = {"a", "b", "Z", "z", "\\", ".", "\x95\x5C", "\x83\x5C", "\x83\x41", "\\\\"};

std::string RandomText(std::mt19937& rng, int maxPieces) {
    std::string s;
    for (int n = Roll(rng, 0, maxPieces); n > 0; --n) s += Pick(rng, kPieces);
    return s;
}

TEST(GroupByDirectory, GivesTheRuleLinesForRandomTexts) {
    size_t linesCompared = 0;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        std::mt19937 rng(seed);
        const bool commonBeginning = Roll(rng, 0, 1) == 0;
        const std::string anchor = commonBeginning ? RandomText(rng, 3) : std::string();
        Lines dirs;
        for (int n = Roll(rng, 0, 12); n > 0; --n) dirs.push_back(anchor + RandomText(rng, 3));
        if (Roll(rng, 0, 4) == 0) dirs.push_back(std::string());
        if (!dirs.empty() && Roll(rng, 0, 3) == 0) dirs.push_back(dirs.front());
        Lines files;
        for (int n = Roll(rng, 0, 40); n > 0; --n) {
            std::string f = RandomText(rng, 3);
            for (int k = Roll(rng, 0, 2); k > 0 && !dirs.empty(); --k)
                f += dirs[static_cast<size_t>(Roll(rng, 0, static_cast<int>(dirs.size()) - 1))] + RandomText(rng, 2);
            files.push_back(f);
        }
        const size_t prefix = static_cast<size_t>(Roll(rng, 0, 5));
        files = Sorted(files);
        dirs = Sorted(dirs);
        const Lines expected = GroupByRule(files, dirs, prefix);
        const Lines got = GroupByDirectory(files, dirs, prefix);
        ASSERT_EQ(expected, got) << "seed " << seed << ", prefix " << prefix << "\nfiles:\n"
                                 << Show(files) << "dirs:\n"
                                 << Show(dirs) << "got:\n"
                                 << Show(got);
        linesCompared += expected.size();
    }
    EXPECT_GT(linesCompared, 3000u);
}

// ---- The sort before the grouping ------------------------------------------------

// The list as large as a big folder makes it, so that the sort shares the work
// out: the order must still be that of one stable sort by AnsiSortKey, lines
// equal but for letter case (equal keys) in their first order.
TEST(SortAnsiText, OrdersLargeListsAsOneStableSortByKey) {
    std::mt19937 rng(7);
    Lines lines;
    for (int i = 0; i < 40001; ++i) {
        std::string l = "C:\\pics\\" + std::string(Pick(rng, kDirNames)) + "\\" + Pick(rng, kFileStems);
        // Few distinct texts, many that differ only in case: long runs of equal keys cross the slices.
        if (Roll(rng, 0, 1))
            std::transform(l.begin(), l.end(), l.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
        l += "#" + std::to_string(i % 7);
        lines.push_back(l);
    }
    std::vector<std::string> keys;
    for (const std::string& l : lines) keys.push_back(rtl::AnsiSortKey(l));
    std::vector<size_t> order(lines.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    Lines expected;
    for (size_t i : order) expected.push_back(lines[i]);

    Lines got = lines;
    rtl::SortAnsiText(got);
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(expected[i], got[i]) << "line " << i;
}

}  // namespace
