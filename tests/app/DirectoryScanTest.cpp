// Opening a directory: which files the list shows, and how.
#include <algorithm>
#include <functional>
#include <iterator>
#include <random>

#include "MainWindowFixture.h"
#include "rtl/AnsiText.h"

namespace {

// A main window whose mask is given, and a tree of empty files.
class DirectoryScanTest : public MainWindowTest {
protected:
    // The settings file has to be written before Create makes the window that is to use it. An
    // empty mask leaves the file empty instead of writing a FileMask line without a value.
    TFrmNorva* WithMask(const std::string& mask) {
        WriteIni(mask.empty() ? "" : "FileMask=" + mask + "\r\n");
        return Create();
    }
    void Files(std::initializer_list<const char*> relative) {
        for (const char* f : relative) WriteFile(tree_ / f);
    }
    std::string Root() const { return tree_.Path(); }
    TempDir tree_;
};

}  // namespace

TEST_F(DirectoryScanTest, ExtensionsOfTheMask) {
    Files({"a.jpg", "B.JPG", "c.JpG", "a.jpg.jpg", "a.jpg.txt", "jpg", "d.gif", "e.png", "dir.jpg\\f.jpg"});
    // In the last case 251 characters and the 4 of ",gif" make exactly 255, so gif is still whole
    // and ",png" falls away. The file "jpg" is in no expected list because an extension needs its
    // dot, and dir.jpg shows only through the file inside it.
    struct Case {
        std::string mask;
        std::vector<std::string> lines;
    } cases[] = {
        {"jpg", {"a.jpg", "a.jpg.jpg", "B.JPG", "c.JpG", "dir.jpg\\f.jpg"}},
        {"JPG", {"a.jpg", "a.jpg.jpg", "B.JPG", "c.JpG", "dir.jpg\\f.jpg"}},
        {"gif, png", {"d.gif"}},                          // the blank belongs to the second extension
        {"png,,gif,", {"d.gif", "e.png"}},                // empty pieces match nothing more
        {"", {}},                                         // no mask: nothing
        {std::string(251, 'x') + ",gif,png", {"d.gif"}},  // only the first 255 characters count: "p" is cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mask " + c.mask.substr(0, 20));
        TFrmNorva* w = WithMask(c.mask);
        w->OpenDir(Root());
        EXPECT_EQ(Lines(), c.lines);
        // Each mask gets a window of its own, since the mask comes from the settings file; the old
        // one goes before the next is created.
        Destroy();
    }
}

TEST_F(DirectoryScanTest, SplitsTheMaskAtEveryComma) {
    TFrmNorva* w = WithMask("jpg");
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {{"jpg,gif,png,bmp", {"jpg", "gif", "png", "bmp"}},
                 {"", {""}},
                 {"jpg,,bmp ", {"jpg", "", "bmp "}},
                 {",", {"", ""}},
                 {std::string(300, 'a'), {std::string(255, 'a')}}};
    // One window serves all cases, so each call must also clear what the last one left: after four
    // pieces the empty text has to give a single empty one.
    for (const Case& c : cases) {
        w->SetExtList(c.text, ',');
        EXPECT_EQ(w->ExtList->Lines(), c.pieces) << c.text.substr(0, 20);
    }
}

TEST_F(DirectoryScanTest, EndsWithTextIgnoresCaseAndNothingElse) {
    struct Case {
        std::string text, suffix;
        bool ends;
    } cases[] = {
        {"a.JPG", ".jpg", true},   {"A.PNG", ".Png", true},        {"jpg", ".jpg", false},  // the suffix is longer
        {"abc", "", false},                                         // an empty suffix never ends anything
        {"", "", false},           {"\x82\x60", "\x82\x81", true},  // full-width Ａ lowered is ａ
        {"x\x95\x5C", "\\", true},                                  // bytes compare: the trail byte of 表 equals "\"
    };
    for (const Case& c : cases) EXPECT_EQ(EndsWithText(c.text, c.suffix), c.ends) << c.text << " / " << c.suffix;
}

TEST_F(DirectoryScanTest, IsTargetFileAgreesWithEndsWithTextOnEveryExtension) {
    // This mask only serves to get a window; each round below sets its own.
    TFrmNorva* w = WithMask("jpg");
    // Pieces with letters of both cases, full-width and Greek letters (which lower
    // case too), double-byte characters whose second byte is "\" or ".", and dots.
    const std::vector<std::string> pieces = {"a",        "A",        "j",        "P",        "g",
                                             ".",        "\\",       "\x82\x60", "\x82\x81", "\x83\x9F",
                                             "\x83\xBF", "\x95\x5C", "\x83\x5C", "\x81\x2E", "jpg"};
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(20261230);
    // Joins 0 to maxPieces whole pieces. The result may be empty, but it never starts or ends in
    // the middle of a double-byte character.
    auto text = [&](int maxPieces) {
        std::string s;
        for (int n = std::uniform_int_distribution<int>(0, maxPieces)(rng); n > 0; --n)
            s += pieces[rng() % pieces.size()];
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        // One to three extensions, each possibly empty. No piece holds a comma, so only the commas
        // added here split the mask, and at most 9 pieces of 3 bytes plus 2 commas make 29 bytes,
        // far below the cut at 255.
        std::string mask = text(3);
        for (int e = static_cast<int>(rng() % 3); e > 0; --e) mask += "," + text(3);
        w->SetExtList(mask, ',');
        for (int i = 0; i < 50; ++i) {
            const std::string path = text(8);
            bool expected = false;
            // The reference answer: the plain suffix test for each extension with its dot in
            // front. An empty extension thus asks for a path that ends in a dot.
            for (const std::string& ext : w->ExtList->Lines()) expected = expected || EndsWithText(path, "." + ext);
            ASSERT_EQ(w->IsTargetFile(path), expected) << "mask " << mask << " path " << path;
            // Read from any place where a character begins, the answer is the same.
            for (size_t at = 0; at < path.size(); at += rtl::IsLeadByte(static_cast<unsigned char>(path[at])) ? 2 : 1)
                ASSERT_EQ(w->Mask().Matches(path, at), expected)
                    << "mask " << mask << " path " << path << " from " << at;
        }
    }
}

TEST_F(DirectoryScanTest, HiddenAndSystemEntriesAreListedLikeOthers) {
    Files({"plain.jpg", "hidden.jpg", "system.jpg", "secret\\in.jpg"});
    SetFileAttributesA((tree_ / "hidden.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA((tree_ / "system.jpg").c_str(), FILE_ATTRIBUTE_SYSTEM);
    // The folder carries both attributes, so the walk has to enter it as well as list what is
    // inside.
    SetFileAttributesA((tree_ / "secret").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    TFrmNorva* w = WithMask("jpg");
    w->OpenDir(Root());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"hidden.jpg", "plain.jpg", "system.jpg", "secret\\in.jpg"}));
}

TEST_F(DirectoryScanTest, EachOpenReplacesTheListAndTheCaption) {
    Files({"one\\a.jpg", "one\\b.jpg", "two\\c.jpg", "two\\only\\dirs\\d.jpg"});
    TFrmNorva* w = WithMask("jpg");
    w->OpenDir(tree_ / "one");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    w->OpenDir(tree_ / "two");
    // The caption and TargetDir end in a backslash that the argument did not have, while the first
    // entry of DirList below stays without it.
    EXPECT_EQ(w->Caption(), tree_ / "two\\");
    EXPECT_EQ(TargetDir, tree_ / "two\\");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"c.jpg", "only\\dirs\\d.jpg"}));
    // FileList is empty once the folder is open: its files have moved to the lines of the list
    // box.
    EXPECT_EQ(FileList->Count(), 0);
    // The folder "only" is recorded although it holds no picture directly; it just gets no line of
    // its own.
    EXPECT_EQ(DirList->Lines(),
              (std::vector<std::string>{tree_ / "two", tree_ / "two\\only", tree_ / "two\\only\\dirs"}));
    EXPECT_EQ(w->ListBox1->ItemIndex(), -1);
    // A child window counts as visible to the system only while its parent is, so this passes when
    // the main window is not shown. The next check asks the control for its own setting.
    EXPECT_TRUE(IsWindowVisible(w->ListBox1->Handle()) || !IsWindowVisible(w->Handle()));
    EXPECT_TRUE(w->ListBox1->Visible());

    // A folder that does not exist still replaces the caption and empties the list, so no lines of
    // "two" remain under the new name.
    w->OpenDir(tree_ / "missing");
    EXPECT_EQ(w->Caption(), tree_ / "missing\\");
    EXPECT_TRUE(Lines().empty());
}

TEST_F(DirectoryScanTest, ADriveRootGetsASecondBackslashInTheCaptionOnly) {
    // R: is the test drive made by the fixture script: x.jpg and sub\y.jpg.
    TFrmNorva* w = WithMask("jpg");
    // The caption is the given text plus one backslash, even where it already ends in one. The
    // lines must not show the extra one: x.jpg, not \x.jpg.
    w->OpenDir("R:\\");
    EXPECT_EQ(w->Caption(), "R:\\\\");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"x.jpg", "sub\\y.jpg"}));
}

TEST_F(DirectoryScanTest, NamesPastTheSystemPathLimit) {
    // A file whose whole path passes MAX_PATH is listed, and so is one in a
    // folder whose search pattern passes it.
    auto longName = [&](const std::string& dir, size_t length) { return dir + "\\" + std::string(length, 'd'); };
    // longName adds the backslash itself, so 245 less the root's length gives 246 in all. The root
    // must be shorter than 245, or the unsigned subtraction wraps around.
    const std::string deep = longName(tree_.Path(), 245 - tree_.Path().size());  // 246 bytes
    const std::string deeper = longName(deep, 20);                               // its pattern has 271
    for (const std::string& d : {deep, deeper})
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + rtl::ToWide(d)).c_str(), nullptr));
    // The first path has 246 + 1 + 30 + 4 = 281 bytes, past the 260 of MAX_PATH.
    for (const std::string& f : {deep + "\\" + std::string(30, 'f') + ".jpg", deeper + "\\g.jpg"}) {
        HANDLE h =
            CreateFileW((L"\\\\?\\" + rtl::ToWide(f)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    Files({"near.jpg"});
    TFrmNorva* w = WithMask("jpg");
    w->OpenDir(Root());
    const std::string inDeep = deep.substr(Root().size() + 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"near.jpg", inDeep + "\\" + std::string(30, 'f') + ".jpg",
                                                 inDeep + "\\" + std::string(20, 'd') + "\\g.jpg"}));
}

namespace {

// Names the code page spells and names it cannot (or spells as another
// character: U+301C comes back as U+FF5E), mixed.
const wchar_t* const kMixedNames[] = {
    L"\u5199\u771F\u301C",
    L"\U0001F600",
    L"\uD55C\uAE00",
    L"caf\u00E9",
    L"\U00020BB7",
    L"\u0444\u043E\u0442\u043E",
    L"a",
    L"Zoo",
    L"\u8868\u793A",
    L"\uFF76\uFF85",
    L"x y",
    L"\uFF5E",
    L"CAF\u00C9",
    L"\u00E9t\u00E9",
    L"2026-12",
};

// Has to accept the same files as the mask "jpg,png" given to the window below. The length is
// compared first, so that the pointer never lands before the start of a short name.
bool WantedWide(const std::wstring& name) {
    auto ends = [&](const wchar_t* ext) {
        const size_t n = wcslen(ext);
        return name.size() >= n && _wcsicmp(name.c_str() + name.size() - n, ext) == 0;
    };
    return ends(L".jpg") || ends(L".png");
}

// The rules applied directly to the true texts: a recursive walk, one stable
// sort of the files and one of the folders by the locale's comparison without
// case, and each file under the last folder whose path occurs in its own.
std::vector<std::wstring> DirectLines(const std::wstring& root) {
    // The root is a folder like the others here, so that files lying directly in it find a group.
    std::vector<std::wstring> files, dirs{root};
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const std::wstring&)> walk = [&](const std::wstring& dir) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return;
        do {
            const std::wstring name = fd.cFileName;
            // Following these two entries would make the recursion run in circles.
            if (name == L"." || name == L"..") continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                dirs.push_back(dir + L"\\" + name);
                walk(dir + L"\\" + name);
            } else if (WantedWide(name)) {
                files.push_back(dir + L"\\" + name);
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    };
    walk(root);
    // Only "less than" counts as true, so names that differ in case alone are equal and the stable
    // sorts keep them in the order the walk met them.
    auto less = [](const std::wstring& a, const std::wstring& b) {
        return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size())) == CSTR_LESS_THAN;
    };
    std::stable_sort(files.begin(), files.end(), less);
    std::stable_sort(dirs.begin(), dirs.end(), less);
    std::vector<std::vector<std::wstring>> groups(dirs.size());
    for (const std::wstring& f : files) {
        // Runs from the last folder down to index 0; the test comes before the decrement, as an
        // unsigned index cannot go below zero. The path may occur anywhere, so root\zoom.jpg goes
        // under root\zoo if that folder exists. The root occurs in each path, so no file is left
        // over.
        for (size_t d = dirs.size(); d-- > 0;) {
            if (f.find(dirs[d]) == std::wstring::npos) continue;
            groups[d].push_back(f.substr(root.size() + 1));
            break;
        }
    }
    std::vector<std::wstring> lines;
    for (const auto& g : groups) lines.insert(lines.end(), g.begin(), g.end());
    return lines;
}

}  // namespace

TEST_F(DirectoryScanTest, NamesTheCodePageCannotSpellAreListedSortedAndGroupedByTheirTrueText) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        TempDir tree;
        const std::wstring root = rtl::ToWide(tree.Path());
        std::mt19937 rng(seed);
        // 15 names with a digit from 0 to 2 give 45 different results, so repeats are expected.
        auto name = [&] {
            return std::wstring(kMixedNames[rng() % std::size(kMixedNames)]) + std::to_wstring(rng() % 3);
        };
        std::vector<std::wstring> folders{root};
        for (int i = 0; i < 25; ++i) {
            const std::wstring folder = folders[rng() % folders.size()] + L"\\" + name();
            // A repeated name fails here and is dropped, so there may be fewer than 25 folders,
            // each of them in the list once.
            if (CreateDirectoryW(folder.c_str(), nullptr)) folders.push_back(folder);
        }
        const wchar_t* const kinds[] = {L".jpg", L".PNG", L".txt"};
        for (int i = 0; i < 120; ++i) {
            const std::wstring file = folders[rng() % folders.size()] + L"\\" + name() + kinds[rng() % 3];
            // CREATE_ALWAYS accepts a repeated name and leaves one file, where CREATE_NEW would
            // fail the check below.
            HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            CloseHandle(h);
        }
        const std::vector<std::wstring> expected = DirectLines(root);
        // Keeps the comparison from passing on a nearly empty tree: about two thirds of the 120
        // draws have a wanted extension, less the repeats.
        ASSERT_GT(expected.size(), 40u);
        TFrmNorva* w = WithMask("jpg,png");
        w->OpenDir(tree.Path());
        // Read from the control as wide text, since a narrow string could not carry these names
        // unchanged.
        EXPECT_EQ(ListBoxLines(w->ListBox1->Handle()), expected) << "seed " << seed;
        Destroy();
    }
}
