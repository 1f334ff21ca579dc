/*
 * Checks rtl::TStringList both as the lines of a text file and as a list of name=value settings.
 * Most tests build a list with ListOf, apply one operation, and compare Lines() or the exact bytes
 * on disk with what is expected. Tables of cases drive the splitting, lookup and rewriting tests.
 * Tests that touch files work in a TempDir of their own, and the tests share only constant data,
 * so they can run in any order.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "TempDir.h"
#include "rtl/AnsiText.h"
#include "rtl/Exceptions.h"
#include "rtl/StringList.h"

namespace {

using Lines = std::vector<std::string>;

rtl::TStringList ListOf(const Lines& lines) {
    rtl::TStringList list;
    for (const auto& l : lines) list.Add(l);
    return list;
}

// CR, LF and CRLF each end one line, and a break at the very end starts no further line. CRLF
// counts once but LF CR twice, so "a\n\rb" holds an empty line between a and b. A NUL ends the
// whole text, not just its line. Those cases pass an explicit length because a plain literal would
// be cut at the NUL before reaching the list.
const struct {
    std::string text;
    Lines lines;
} kTexts[] = {
    {"", {}},
    {"\r\n", {""}},
    {"\n", {""}},
    {"\r", {""}},
    {"a", {"a"}},
    {"a\r\n", {"a"}},
    {"a\r\n\r\nb", {"a", "", "b"}},
    {"a\r\n\r\n", {"a", ""}},
    {"a\rb\nc\r\n", {"a", "b", "c"}},
    {"\n\n", {"", ""}},
    {"\r\r\n", {"", ""}},
    {"a\n\rb", {"a", "", "b"}},
    {"a\r\n\nb\r", {"a", "", "b"}},
    {std::string("a\0b\r\nc", 6), {"a"}},
    {std::string("\0a\r\n", 4), {}},
    {std::string("a\r\n\0", 4), {"a"}},
    {"  x = 1 \r\n\t\r\n\x95\x5C\\\x83\x5C\n", {"  x = 1 ", "\t", "\x95\x5C\\\x83\x5C"}},
};

}  // namespace

TEST(StringList, SetTextAndLoadFromFileSplitLinesAlike) {
    TempDir dir;
    int n = 0;
    for (const auto& c : kTexts) {
        // PrintToString escapes control bytes, so a failing case shows its breaks and NULs instead
        // of printing them raw.
        SCOPED_TRACE(testing::PrintToString(c.text));
        rtl::TStringList list;
        // The stale line shows that new text replaces the contents instead of being added to them.
        list.Add("left over");
        list.SetText(c.text);
        EXPECT_EQ(list.Lines(), c.lines);

        const std::string file = dir / ("t" + std::to_string(++n) + ".txt");
        WriteFile(file, c.text);
        rtl::TStringList loaded;
        loaded.Add("left over");
        loaded.LoadFromFile(file);
        EXPECT_EQ(loaded.Lines(), c.lines);
    }
}

TEST(StringList, SaveToFileEndsEveryLineWithCrLf) {
    TempDir dir;
    const std::string file = dir / "s.ini";
    ListOf({"a", "", "b=c", "\x95\x5C"}).SaveToFile(file);
    EXPECT_EQ(ReadFile(file), "a\r\n\r\nb=c\r\n\x95\x5C\r\n");

    // No lines and one empty line must differ on disk, zero bytes against a single CRLF, because
    // loading tells them apart in the same way.
    ListOf({}).SaveToFile(file);
    EXPECT_EQ(ReadFile(file), "");

    ListOf({""}).SaveToFile(file);
    EXPECT_EQ(ReadFile(file), "\r\n");
}

TEST(StringList, LoadAndSaveKeepOtherLinesByteForByte) {
    TempDir dir;
    const std::string file = dir / "norvadel.ini";
    // Every line here ends in CRLF, the last one too. Saving writes CRLF after each line, so a
    // text with bare LFs or an unfinished last line would not come back byte for byte.
    const std::string original =
        "[Window]\r\n"
        "\r\n"
        "; left as the user wrote it\r\n"
        "Width=500\r\n"
        "   \r\n"
        "  Height = 300  \r\n"
        "no equals sign here\r\n"
        "Folder=d:\\\x95\x5C\\\x83\x5C\r\n"
        "\r\n";
    WriteFile(file, original);
    rtl::TStringList list;
    list.LoadFromFile(file);
    list.SaveToFile(file);
    EXPECT_EQ(ReadFile(file), original);

    // Changing one value touches only its line.
    list.SetValues("width", "640");
    list.SaveToFile(file);
    std::string expected = original;
    // The name is found whatever its case but written back as the caller spelled it, so the W
    // changes along with the number.
    expected.replace(expected.find("Width=500"), 9, "width=640");
    EXPECT_EQ(ReadFile(file), expected);
}

TEST(StringList, NamesAreTheTextBeforeTheFirstEqualsSign) {
    const rtl::TStringList list = ListOf({
        "Width = 500",     // 0: name "Width "
        "width=1",         // 1
        "Height=2=3",      // 2: the value keeps its "="
        "NoEquals",        // 3
        "",                // 4
        "=nameless",       // 5: the empty name
        "WIDTH=9",         // 6: a later duplicate
        "\x95\x5C=table",  // 7
        "Caption=",        // 8: an empty value
    });
    const struct {
        const char* name;
        int index;
        const char* value;
    } cases[] = {
        {"Width ", 0, " 500"}, {"width ", 0, " 500"},    {"Width", 1, "1"},    {"WIDTH", 1, "1"},
        {" Width", -1, ""},    {"Height", 2, "2=3"},     {"Height=2", -1, ""}, {"NoEquals", -1, ""},
        {"", 5, "nameless"},   {"\x95\x5C", 7, "table"}, {"\x83\x5C", -1, ""}, {"Caption", 8, ""},
        {"Missing", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.name + "\"");
        EXPECT_EQ(list.IndexOfName(c.name), c.index);
        EXPECT_EQ(list.Values(c.name), c.value);
    }
}

TEST(StringList, SetValuesRewritesTheFirstMatchAppendsOrDeletes) {
    // The two width lines differ in case and value, so a result shows which of them was changed.
    const Lines start = {"[Window]", "width=1", "NoEquals", "Width=9", "Name=a=b"};
    const struct {
        const char* what;
        const char* name;
        const char* value;
        Lines expected;
    } cases[] = {
        {"rewrite the first in the caller's spelling",
         "Width",
         "2",
         {"[Window]", "Width=2", "NoEquals", "Width=9", "Name=a=b"}},
        {"a value with =", "NAME", "x=y", {"[Window]", "width=1", "NoEquals", "Width=9", "NAME=x=y"}},
        {"append when absent", "Height", "3", {"[Window]", "width=1", "NoEquals", "Width=9", "Name=a=b", "Height=3"}},
        {"a line without = is no match",
         "NoEquals",
         "v",
         {"[Window]", "width=1", "NoEquals", "Width=9", "Name=a=b", "NoEquals=v"}},
        {"empty deletes the first match only", "WIDTH", "", {"[Window]", "NoEquals", "Width=9", "Name=a=b"}},
        {"empty on an absent name does nothing",
         "Height",
         "",
         {"[Window]", "width=1", "NoEquals", "Width=9", "Name=a=b"}},
        {"empty never deletes a line without =",
         "NoEquals",
         "",
         {"[Window]", "width=1", "NoEquals", "Width=9", "Name=a=b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rtl::TStringList list = ListOf(start);
        list.SetValues(c.name, c.value);
        EXPECT_EQ(list.Lines(), c.expected);
    }

    // After deleting the first duplicate, the next one is read.
    rtl::TStringList list = ListOf(start);
    list.SetValues("Width", "");
    EXPECT_EQ(list.Values("width"), "9");
}

// Digits compare one character at a time, so pic10 comes before pic2. A backslash sorts before
// letters, so what lies in the folder zoo precedes zoom.jpg.
TEST(StringList, SortIsCaseBlindAndPutsSeparatorsAndPrefixesFirst) {
    // Strictly ascending: every text must come before all the ones after it.
    const Lines ascending = {
        "",
        "a",
        "b",
        "C:\\pics\\A.png",
        "C:\\pics\\art\\e.BMP",
        "C:\\pics\\b.jpg",
        "C:\\pics\\zoo\\c.gif",
        "C:\\pics\\zoom.jpg",
        "pic",
        "pic.jpg",
        "pic_1.jpg",
        "pic1.jpg",
        "pic10.jpg",
        "pic2.jpg",
        "Picture",
        "z",
    };
    // All 120 pairs are compared, not just neighbours, and in both directions, since a comparison
    // that is not transitive or not symmetric could still pass a check of neighbours.
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = i + 1; j < ascending.size(); ++j) {
            SCOPED_TRACE("\"" + ascending[i] + "\" < \"" + ascending[j] + "\"");
            EXPECT_LT(rtl::AnsiCompareText(ascending[i], ascending[j]), 0);
            EXPECT_GT(rtl::AnsiCompareText(ascending[j], ascending[i]), 0);
        }

    Lines reversed(ascending.rbegin(), ascending.rend());
    rtl::TStringList list = ListOf(reversed);
    list.Sort();
    EXPECT_EQ(list.Lines(), ascending);

    // Texts that differ only in case compare equal and keep their order.
    EXPECT_EQ(rtl::AnsiCompareText("C:\\PICS\\A.JPG", "c:\\pics\\a.jpg"), 0);
    list = ListOf({"b", "abc", "ABC", "a", "Abc", "aBC"});
    list.Sort();
    EXPECT_EQ(list.Lines(), (Lines{"a", "abc", "ABC", "Abc", "aBC", "b"}));
}

TEST(StringList, TakeLinesMovesThemOutAndLeavesTheListEmpty) {
    rtl::TStringList list = ListOf({"b", "a", "c"});
    list.KeyInBackground();
    list.Add("B");
    EXPECT_EQ(list.TakeLines(), (Lines{"b", "a", "c", "B"}));
    EXPECT_EQ(list.Count(), 0);
    // What was keyed for the old lines has no say over the new ones.
    for (const char* t : {"z", "y", "x", "w"}) list.Add(t);
    // There are as many new lines as old ones, so leftover keys would fit by count. Ordered by the
    // keys of b, a, c, B, the new lines would come out as y, z, w, x.
    list.Sort();
    EXPECT_EQ(list.Lines(), (Lines{"w", "x", "y", "z"}));
}

TEST(StringListFile, LoadFromMissingFileThrowsOpenError) {
    TempDir dir;
    rtl::TStringList list;
    list.Add("kept");
    EXPECT_THROW(list.LoadFromFile(dir / "absent.ini"), rtl::EFOpenError);
    EXPECT_THROW(list.LoadFromFile(dir / "no such dir\\absent.ini"), rtl::EFOpenError);
    // A failed load must leave the old lines alone, so they may be dropped only once the file has
    // been opened.
    EXPECT_EQ(list.Lines(), Lines{"kept"});
}

TEST(StringListFile, AFileLongerThanTheLimitIsNotReadAndTheLinesStay) {
    TempDir dir;
    const std::string file = dir / "s.ini";
    WriteFile(file, "a\r\nb\r\n");
    rtl::TStringList list;
    list.Add("kept");
    // The file is 6 bytes long and the limit is inclusive: 5 refuses it, 6 loads it.
    EXPECT_THROW(list.LoadFromFile(file, 5), rtl::EFileTooLarge);
    EXPECT_EQ(list.Lines(), Lines{"kept"});
    list.LoadFromFile(file, 6);
    EXPECT_EQ(list.Lines(), (Lines{"a", "b"}));
}

TEST(StringListFile, LoadsATenMegabyteLineWhole) {
    TempDir dir;
    const std::string file = dir / "long.txt";
    std::string line(10 * 1024 * 1024, 'x');
    // Marks 4093 bytes apart, an odd distance, fall at shifting offsets within blocks of a power
    // of two, so a lost, repeated or swapped block would show. The second mark, at 4093, is 'l',
    // since 4093 % 26 is 11.
    for (size_t i = 0; i < line.size(); i += 4093) line[i] = static_cast<char>('a' + i % 26);
    WriteFile(file, line + "\r\nend");
    rtl::TStringList list;
    list.LoadFromFile(file);
    ASSERT_EQ(list.Count(), 2);
    // Compared with == inside EXPECT_TRUE so that a failure does not print ten megabytes.
    EXPECT_TRUE(list.Strings(0) == line);
    EXPECT_EQ(list.Strings(1), "end");
}

TEST(StringListFile, SaveReplacesTheOldFileAndLeavesNoTempFile) {
    TempDir dir;
    const std::string file = dir / "s.ini";
    // Longer than the new contents, so writing over it in place without cutting it short would
    // leave a tail behind.
    WriteFile(file, "old contents that are longer than the new ones\r\n");
    // A leftover from an interrupted save is no obstacle.
    WriteFile(file + ".new", "stale");
    ListOf({"new"}).SaveToFile(file);
    EXPECT_EQ(ReadFile(file), "new\r\n");
    EXPECT_FALSE(PathExists(file + ".new"));
}

TEST(StringListFile, SaveIntoMissingDirectoryFailsAndCreatesNothing) {
    TempDir dir;
    const std::string file = dir / "gone\\s.ini";
    EXPECT_THROW(ListOf({"a"}).SaveToFile(file), rtl::EStreamError);
    EXPECT_FALSE(PathExists(dir / "gone"));
}

TEST(StringListFile, FailedSaveOverReadOnlyFileKeepsTheOldBytes) {
    TempDir dir;
    const std::string file = dir / "s.ini";
    const std::string old = "Width=500\r\n\x95\x5C\r\n";
    WriteFile(file, old);
    // Asserted because without the attribute the save could succeed and the checks below would
    // mean nothing.
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(ListOf({"Width=1"}).SaveToFile(file), rtl::EStreamError);
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_FALSE(PathExists(file + ".new"));
    // The save must not clear the attribute to get its way, nor leave it cleared after failing.
    EXPECT_NE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(StringListFile, FailedSaveOverADirectoryLeavesNoTempFile) {
    TempDir dir;
    const std::string target = dir / "s.ini";
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    // A file inside shows that the failed save neither removed nor replaced the directory.
    WriteFile(target + "\\inside.txt", "inside");
    EXPECT_THROW(ListOf({"a"}).SaveToFile(target), rtl::EStreamError);
    EXPECT_EQ(ReadFile(target + "\\inside.txt"), "inside");
    EXPECT_FALSE(PathExists(target + ".new"));
}
