// Choosing the plug-in for a file: who is asked, with what, and who is chosen.
#include <gtest/gtest.h>

#include "TestPictures.h"
#include "spi.h"

namespace {

using RecordedCallsFn = const char*(WINAPI*)();

// The calls that a recording plug-in has seen, one line each.
std::vector<std::string> Calls(const TSpi_plugin* p) {
    std::vector<std::string> lines;
    std::string all = Export<RecordedCallsFn>(p->Module, "RecordedCalls")();
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        lines.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Two recording plug-ins that both read the test format; first and second in list order.
struct TwoRecorders {
    PluginFolder folder;
    TSpiload spi;
    TSpi_plugin* first;
    TSpi_plugin* second;
    TwoRecorders() {
        folder.Add("recorder", "one.spi");
        folder.Add("recorder", "two.spi");
        spi.LoadPlugins(folder.Path().c_str());
        first = spi.Plugins;
        second = first ? first->Next : nullptr;
        if (!second) ADD_FAILURE() << "two plug-ins expected";
    }
    void Forget() {
        for (TSpi_plugin* p : {first, second}) Export<void(WINAPI*)()>(p->Module, "ForgetCalls")();
    }
};

}  // namespace

TEST(SetFile, ChoosesByTheFileWhateverItsNameEnds) {
    // Names whose extensions a reading of the name could get wrong: none
    // decides, the plug-in that accepts the file is chosen and the name kept whole.
    const char* const names[] = {
        "photo.jpeg",
        "readme",
        "shots.old\\readme",  // the last dot lies before the last separator
        "name.x.Png",
        "\x95\x5C.jpg",  // 表: its second byte is "\" and no separator
        "a.\x95\x5C",    // ...nor is it one inside the extension
        "a.\x83\x63x",   // ツ: its second byte "c" is no letter
        "a.b\x83\x5C"
        "c",
        "a.abcdefghijklmnopqrstuvwxyz0123456789",  // longer than any field for it
        "a.abcdefghijklmnopqrstuvwxyz012\x95\x5C",
    };
    TempDir dir;
    MakeDirs(dir / "shots.old");
    TwoRecorders r;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string file = dir / name;
        WriteFile(file, NvtFile(Pattern(2, 2)));
        r.Forget();
        r.spi.Current = nullptr;
        EXPECT_EQ(r.spi.SetFile(file.c_str()), 1);
        EXPECT_EQ(r.spi.Current, r.first);
        EXPECT_EQ(Calls(r.first), std::vector<std::string>{"IsSupported " + file + " position=0 head=NVT1"});
        EXPECT_STREQ(r.spi.FileName, file.c_str());
    }
    // Names of no file: no plug-in is chosen, the name is kept all the same.
    for (const char* name : {"", "d:x.old:stream", "c:name.x.Png"}) {
        SCOPED_TRACE(name);
        r.spi.Current = nullptr;
        EXPECT_EQ(r.spi.SetFile(name), 0);
        EXPECT_EQ(r.spi.Current, nullptr);
        EXPECT_STREQ(r.spi.FileName, name);
    }
}

TEST(SetFile, TheFirstPluginThatAcceptsWinsAndLaterOnesAreNotAsked) {
    TempDir dir;
    const std::string file = dir / "\x95\x5C.nvt";  // 表.nvt
    WriteFile(file, NvtFile(Pattern(3, 2)));
    TwoRecorders r;
    ASSERT_EQ(r.spi.SetFile(file.c_str()), 1);
    EXPECT_EQ(r.spi.Current, r.first);
    // Asked once, with the file's name and a handle freshly opened at its start.
    EXPECT_EQ(Calls(r.first), std::vector<std::string>{"IsSupported " + file + " position=0 head=NVT1"});
    EXPECT_TRUE(Calls(r.second).empty());
}

TEST(SetFile, EachPluginAskedGetsAFreshHandleAndTheFileIsClosedAfterwards) {
    TempDir dir;
    const std::string file = dir / "other.dat";
    WriteFile(file, "GIF89a and more");
    TwoRecorders r;
    EXPECT_EQ(r.spi.SetFile(file.c_str()), 0);
    const std::vector<std::string> once{"IsSupported " + file + " position=0 head=GIF8"};
    // The first plug-in read from its handle: a shared one would leave the second mid-file.
    EXPECT_EQ(Calls(r.first), once);
    EXPECT_EQ(Calls(r.second), once);
    EXPECT_EQ(r.spi.Current, nullptr);
    HANDLE only = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(only, INVALID_HANDLE_VALUE) << "the host still holds the file open";
    CloseHandle(only);
}

TEST(SetFile, AFileNoPluginAcceptsKeepsTheEarlierChoice) {
    TempDir dir;
    WriteFile(dir / "a.nvt", NvtFile(Pattern(2, 2)));
    WriteFile(dir / "b.txt", "text");
    TwoRecorders r;
    ASSERT_EQ(r.spi.SetFile((dir / "a.nvt").c_str()), 1);
    ASSERT_EQ(r.spi.SetFile((dir / "b.txt").c_str()), 0);
    EXPECT_EQ(r.spi.Current, r.first);
    EXPECT_STREQ(r.spi.FileName, (dir / "b.txt").c_str());
}

TEST(SetFile, AFileThatCannotBeOpenedIsShownToNoPlugin) {
    TempDir dir;
    MakeDirs(dir / "folder.nvt");
    TwoRecorders r;
    for (const std::string& name : {std::string(), dir / "missing.nvt", dir / "folder.nvt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(r.spi.SetFile(name.c_str()), 0);
        EXPECT_TRUE(Calls(r.first).empty());
        EXPECT_TRUE(Calls(r.second).empty());
        EXPECT_EQ(r.spi.Current, nullptr);
    }
}

TEST(SetFile, APluginThatDeclinesPassesTheFileOn) {
    TempDir dir;
    WriteFile(dir / "a.nvt", NvtFile(Pattern(2, 2)));
    PluginFolder folder;
    folder.Add("nothing");
    folder.Add("content");
    TSpiload spi;
    spi.LoadPlugins(folder.Path().c_str());
    ASSERT_EQ(spi.SetFile((dir / "a.nvt").c_str()), 1);
    ASSERT_NE(spi.Current, nullptr);
    EXPECT_EQ(ModuleName(spi.Current->Module), "content.spi");
}
