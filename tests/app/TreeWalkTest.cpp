/*
 * Compares WalkTree with a simple recursive walk over generated folder trees, and checks what it
 * does with a missing directory and with callbacks that throw. PlainWalk gives the expected lines
 * and Walked collects the lines of the walk under test in the same form, so that two vectors can
 * be compared, order included. MakeTree builds the trees from a seed. The failure tests pass their
 * own callbacks through Walked, which fills in those left empty.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TreeWalk.h"

namespace {

// What a plain recursive walk reports, one line per call: "f path" or "d path".
void PlainWalk(const std::string& directory, std::vector<std::string>& out) {
    // The name is appended as it is, so the directory must come with its trailing backslash.
    ForEachEntry(directory, [&](const std::string& name, bool isDirectory) {
        const std::string path = directory + name;
        if (!isDirectory) {
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0) out.push_back("f " + path);
            return;
        }
        // A folder is reported before its contents, which follow at once, depth first.
        out.push_back("d " + path);
        PlainWalk(path + "\\", out);
    });
}

// Keeps the caller's wanted and file callbacks and supplies defaults for empty ones; the directory
// callback is replaced in every case. The defaults write into the local vector, so they must not
// be called after WalkTree returns.
std::vector<std::string> Walked(const std::string& directory, TreeWalkCalls calls = {}) {
    std::vector<std::string> out;
    if (!calls.wanted)
        calls.wanted = [](const std::string& path, size_t) {
            return path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0;
        };
    if (!calls.file) calls.file = [&](std::string path) { out.push_back("f " + path); };
    calls.directory = [&](std::string path) { out.push_back("d " + path); };
    WalkTree(directory, calls);
    return out;
}

// A tree of some hundred folders, wide and deep by turns, with Japanese names
// (some with a "\" trail byte), hidden entries and files of other kinds.
void MakeTree(const std::string& root, unsigned seed) {
    std::mt19937 rng(seed);
    const char* const names[] = {"a", "Zoo", "zoom", "\x95\x5C\x8E\xA6", "\x83\x5C\x83\x74\x83\x67", "2026-12", "x y"};
    std::vector<std::string> folders{root};
    for (int i = 0; i < 150; ++i) {
        const std::string parent = folders[rng() % folders.size()];
        // The running number keeps names from colliding, and the parent is drawn from the folders
        // made so far, which gives the nesting.
        const std::string folder = parent + "\\" + names[rng() % 7] + std::to_string(i);
        MakeDirs(folder);
        folders.push_back(folder);
        if (rng() % 9 == 0) SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    for (int i = 0; i < 600; ++i) {
        const std::string file = folders[rng() % folders.size()] + "\\" + names[rng() % 7] + std::to_string(i) +
                                 (rng() % 4 ? ".jpg" : ".txt");
        WriteFile(file);
    }
}

TEST(WalkTree, ReportsWhatAPlainRecursiveWalkDoesInItsOrder) {
    for (unsigned seed : {1u, 2u, 3u}) {
        TempDir dir;
        MakeTree(dir.Path(), seed);
        std::vector<std::string> plain;
        PlainWalk(dir.Path() + "\\", plain);
        // 150 folders and about three quarters of 600 files make some 600 lines; the check keeps
        // two nearly empty lists from passing as equal.
        ASSERT_GT(plain.size(), 500u);
        EXPECT_EQ(Walked(dir.Path() + "\\"), plain) << "seed " << seed;
    }
}

TEST(WalkTree, AMissingDirectoryReportsNothing) {
    TempDir dir;
    EXPECT_TRUE(Walked(dir / "missing\\").empty());
}

TEST(WalkTree, AFailingCallEndsTheWalkAndReachesTheCaller) {
    TempDir dir;
    MakeTree(dir.Path(), 4);
    int files = 0;
    TreeWalkCalls calls;
    calls.file = [&](std::string) {
        if (++files == 50) throw std::runtime_error("no memory");
    };
    EXPECT_THROW(Walked(dir.Path() + "\\", calls), std::runtime_error);
    // The count stands still at the call that threw: no file was reported after it.
    EXPECT_EQ(files, 50);

    // A failure on a reading thread likewise.
    TreeWalkCalls failing;
    // Throws for a path with "zoom" in a folder or file name, and turns down the rest, so that no
    // file is reported before the failure.
    failing.wanted = [](const std::string& path, size_t) -> bool {
        if (path.find("zoom") != std::string::npos) throw std::runtime_error("cannot tell");
        return false;
    };
    EXPECT_THROW(Walked(dir.Path() + "\\", failing), std::runtime_error);
}

}  // namespace
