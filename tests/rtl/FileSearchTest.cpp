/*
 * Runs FindFirst, FindNext and FindClose over a small directory whose entries differ in
 * attributes, size and name. Most cases collect a whole search into a map and compare it with what
 * the attribute mask should let through; the others look at a single record or at a search that
 * fails. A search that succeeds has to be closed by the caller, while one that fails must leave no
 * open handle.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "TempDir.h"
#include "rtl/FileSearch.h"

namespace {

// Every entry FindFirst/FindNext report for pattern with attr, name -> attributes.
std::map<std::string, int> Search(const std::string& pattern, int attr) {
    std::map<std::string, int> found;
    rtl::TSearchRec rec;
    int r = rtl::FindFirst(pattern, attr, rec);
    while (r == 0) {
        // A map would silently swallow a second report of the same name, so the result of emplace
        // is checked.
        EXPECT_TRUE(found.emplace(rec.Name, rec.Attr).second) << "reported twice: " << rec.Name;
        r = rtl::FindNext(rec);
    }
    // The loop ends on any error; only this code shows that the listing ran to its end.
    EXPECT_EQ(r, ERROR_NO_MORE_FILES);
    rtl::FindClose(rec);
    EXPECT_EQ(rec.FindHandle, INVALID_HANDLE_VALUE);
    return found;
}

// Every test gets its own directory with one entry for each attribute of interest, and hiddensub
// carrying two. The contents of 5 and 3 bytes serve the size checks.
class FileSearch : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir_ / "plain.jpg", "12345");
        WriteFile(dir_ / "hidden.jpg");
        WriteFile(dir_ / "system.jpg");
        WriteFile(dir_ / "readonly.jpg");
        WriteFile(dir_ / "\x95\x5C.jpg", "abc");
        MakeDirs(dir_ / "sub");
        MakeDirs(dir_ / "hiddensub");
        // Attributes come after the contents, since a read-only file can't be opened for writing.
        ASSERT_TRUE(SetFileAttributesA((dir_ / "hidden.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributesA((dir_ / "system.jpg").c_str(), FILE_ATTRIBUTE_SYSTEM));
        ASSERT_TRUE(SetFileAttributesA((dir_ / "readonly.jpg").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(SetFileAttributesA((dir_ / "hiddensub").c_str(), FILE_ATTRIBUTE_HIDDEN));
    }
    TempDir dir_;
};

}  // namespace

TEST_F(FileSearch, AnyFileReportsHiddenSystemAndDirectories) {
    // Wine shows names that start with "." as hidden, Windows does not; either way they are found.
    WriteFile(dir_ / ".profile");
    auto found = Search(dir_ / "*", rtl::faAnyFile);
    // Its attributes depend on the system, so it is checked for presence and taken out before the
    // comparison.
    EXPECT_EQ(found.erase(".profile"), 1u);
    const std::map<std::string, int> expected = {
        {".", rtl::faDirectory},       {"..", rtl::faDirectory},       {"plain.jpg", 0},
        {"hidden.jpg", rtl::faHidden}, {"system.jpg", rtl::faSysFile}, {"readonly.jpg", rtl::faReadOnly},
        {"\x95\x5C.jpg", 0},           {"sub", rtl::faDirectory},      {"hiddensub", rtl::faDirectory | rtl::faHidden},
    };
    std::map<std::string, int> got;  // the bits that tell the entries apart; archive varies
    for (const auto& [name, attr] : found)
        got[name] = attr & (rtl::faReadOnly | rtl::faHidden | rtl::faSysFile | rtl::faDirectory);
    EXPECT_EQ(got, expected);
}

TEST_F(FileSearch, LeavesOutWhatTheAttributesDoNotAsk) {
    // Plain files only: hidden, system and directories are passed over, even as the first entry.
    auto names = [](const std::map<std::string, int>& m) {
        std::vector<std::string> v;
        for (const auto& e : m) v.push_back(e.first);
        return v;
    };
    // Read-only files pass with a mask of 0. The map sorts by unsigned bytes, which puts the name
    // starting with 0x95 last.
    EXPECT_EQ(names(Search(dir_ / "*", 0)), (std::vector<std::string>{"plain.jpg", "readonly.jpg", "\x95\x5C.jpg"}));
    // The mask adds directories to the plain files rather than selecting them alone. hiddensub
    // needs both bits, so it is missing here and in the next search.
    EXPECT_EQ(names(Search(dir_ / "*", rtl::faDirectory)),
              (std::vector<std::string>{".", "..", "plain.jpg", "readonly.jpg", "sub", "\x95\x5C.jpg"}));
    EXPECT_EQ(names(Search(dir_ / "*", rtl::faHidden)),
              (std::vector<std::string>{"hidden.jpg", "plain.jpg", "readonly.jpg", "\x95\x5C.jpg"}));
}

TEST_F(FileSearch, ReportsSizeAndShiftJisNames) {
    rtl::TSearchRec rec;
    ASSERT_EQ(rtl::FindFirst(dir_ / "\x95\x5C.*", rtl::faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, "\x95\x5C.jpg");
    EXPECT_EQ(rec.Size, 3);
    // The pattern has a single match, so the next step must fail.
    EXPECT_NE(rtl::FindNext(rec), 0);
    rtl::FindClose(rec);

    ASSERT_EQ(rtl::FindFirst(dir_ / "plain.jpg", rtl::faAnyFile, rec), 0);
    EXPECT_EQ(rec.Size, 5);
    rtl::FindClose(rec);
}

TEST_F(FileSearch, NothingToReportMakesFindFirstFail) {
    rtl::TSearchRec rec;
    // Here the directory itself is missing; the next search has a directory but no match in it.
    EXPECT_NE(rtl::FindFirst(dir_ / "missing\\*", rtl::faAnyFile, rec), 0);
    EXPECT_EQ(rec.FindHandle, INVALID_HANDLE_VALUE);
    EXPECT_NE(rtl::FindFirst(dir_ / "*.none", rtl::faAnyFile, rec), 0);
    EXPECT_EQ(rec.FindHandle, INVALID_HANDLE_VALUE);
    // The only match is hidden and hidden files were not asked for; the search is closed.
    EXPECT_EQ(rtl::FindFirst(dir_ / "hidden.*", 0, rec), ERROR_NO_MORE_FILES);
    EXPECT_EQ(rec.FindHandle, INVALID_HANDLE_VALUE);
}
