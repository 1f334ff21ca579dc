// Finding and loading the plug-ins of a directory, and releasing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "MessageBoxWatcher.h"
#include "TestPictures.h"
#include "rtl/SysUtils.h"
#include "spi.h"

namespace {

// Follows the Next links from Plugins, so the result keeps the list's order and comparisons with
// it check that order too. The names are in lower case, because ModuleName folds them. A host
// without plug-ins gives an empty vector.
std::vector<std::string> Listed(const TSpiload& spi) {
    std::vector<std::string> names;
    for (TSpi_plugin* p = spi.Plugins; p; p = p->Next) names.push_back(ModuleName(p->Module));
    return names;
}

// The "*.spi" names of a folder in the order that the file search gives them.
std::vector<std::string> SearchOrder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*.spi").c_str(), &fd);
    // A failed search returns INVALID_HANDLE_VALUE, not null, and there is then nothing to close.
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::string n = fd.cFileName;
        // Lower case, to compare equal to what Listed gives. The cast matters because tolower is
        // undefined for a negative char other than EOF.
        for (char& c : n) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        names.push_back(n);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

// GetModuleHandleA adds no reference, so asking does not itself keep a library loaded. With the
// full path, a library of the same name from another folder does not count.
bool Loaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

}  // namespace

TEST(LoadPlugins, ListsThePicturePluginsInSearchOrderAndReleasesTheRest) {
    PluginFolder folder;
    const std::string kept[] = {folder.Add("content", "a.spi"), folder.Add("noinfo", "c.spi"),
                                folder.Add("nothing", "e.spi")};
    // By name, these fall between the kept ones: a, b, c, d, e alternate between kept and dropped.
    const std::string dropped[] = {folder.Add("archive", "b.spi"), folder.Add("nosupport", "d.spi")};
    std::vector<std::string> expected;
    // The order of a search depends on the file system, so the expected list is filtered from a
    // real search instead of being assumed alphabetical.
    for (const std::string& n : SearchOrder(folder.Path()))
        if (n == "a.spi" || n == "c.spi" || n == "e.spi") expected.push_back(n);
    ASSERT_EQ(expected.size(), 3u);

    MessageBoxWatcher boxes;
    // On the heap, so that the host can be destroyed in the middle of the test and its libraries
    // checked afterwards.
    auto spi = std::make_unique<TSpiload>();
    spi->LoadPlugins(folder.Path().c_str());
    EXPECT_STREQ(spi->PluginDir, folder.Path().c_str());
    EXPECT_EQ(Listed(*spi), expected);
    for (TSpi_plugin* p = spi->Plugins; p; p = p->Next) {
        EXPECT_NE(p->IsSupported, nullptr);
        EXPECT_NE(p->GetPicture, nullptr);
        // Only the plug-in without it lacks "GetPictureInfo"; it is listed all the same.
        EXPECT_EQ(p->GetPictureInfo == nullptr, ModuleName(p->Module) == "c.spi");
    }
    // Checked while the host still lives: the rejected libraries must be gone by now, not only
    // after its destructor.
    for (const std::string& path : dropped) EXPECT_FALSE(Loaded(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(Loaded(path)) << path;

    spi.reset();
    for (const std::string& path : kept) EXPECT_FALSE(Loaded(path)) << path;
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(LoadPlugins, DirectoryWithOrWithoutTrailingSeparator) {
    PluginFolder folder;
    folder.Add("content");
    for (const std::string& dir : {folder.Path(), folder.Path() + "\\"}) {
        SCOPED_TRACE(dir);
        TSpiload spi;
        spi.LoadPlugins(dir.c_str());
        EXPECT_EQ(Listed(spi), std::vector<std::string>{"content.spi"});
    }
}

TEST(LoadPlugins, OnlyLoadableLibrariesNamedSpiInAnyCase) {
    PluginFolder folder;
    folder.Add("content", "upper.SPI");
    folder.Add("content", "mixed.Spi");
    folder.Add("content", "plugin.spi.bak");
    folder.Add("content", "plugin.sp");
    WriteFile(folder / "text.spi", "not a library at all");
    const std::string real = ReadFile(BuiltTestFile("content.spi"));
    // The first third of a real library: it starts like one but ends too early.
    WriteFile(folder / "cut.spi", real.substr(0, real.size() / 3));
    // A directory whose name matches the search pattern as well.
    MakeDirs(folder / "folder.spi");

    MessageBoxWatcher boxes;
    TSpiload spi;
    spi.LoadPlugins(folder.Path().c_str());
    std::vector<std::string> names = Listed(spi);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mixed.spi", "upper.spi"}));
    EXPECT_TRUE(boxes.Boxes().empty()) << "a damaged library is skipped without a message";
}

TEST(LoadPlugins, NoPluginsLeavesTheListEmpty) {
    TempDir empty;
    WriteFile(empty / "readme.txt", "x");
    for (const std::string& dir : {empty.Path(), empty / "missing"}) {
        SCOPED_TRACE(dir);
        TSpiload spi;
        spi.LoadPlugins(dir.c_str());
        EXPECT_EQ(spi.Plugins, nullptr);
        // The file exists and can be read, so the 0 comes from having no plug-in to ask.
        EXPECT_EQ(spi.SetFile((empty / "readme.txt").c_str()), 0);
    }
}

TEST(LoadPlugins, EmptyDirectorySearchesTheCurrentDrivesRoot) {
    // The prefix's own drive C: is ours to put a file in for a moment.
    const std::string root = "C:\\nvroot" + std::to_string(GetCurrentProcessId()) + ".spi";
    ASSERT_TRUE(CopyFileA(BuiltTestFile("content.spi").c_str(), root.c_str(), FALSE));
    const std::string old = rtl::GetCurrentDir();
    // A current directory other than the root, so that finding the file shows that the root was
    // searched.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\windows"));
    std::vector<std::string> names;
    {
        // The host must be gone before DeleteFileA below, since Windows does not delete the file
        // of a loaded library.
        TSpiload spi;
        spi.LoadPlugins("");
        names = Listed(spi);
    }
    SetCurrentDirectoryA(old.c_str());
    DeleteFileA(root.c_str());
    // Looked up, not compared as a whole list, because the root may hold other plug-ins. substr(3)
    // drops "C:\\", so process 1234 looks for "nvroot1234.spi".
    EXPECT_NE(std::find(names.begin(), names.end(), root.substr(3)), names.end());
}

TEST(LoadPlugins, LibrariesComeFromBesideThePluginNeverFromTheCurrentDirectory) {
    // As the program does at start-up.
    rtl::RemoveCurrentDirectoryFromDllSearch();
    PluginFolder folder;
    folder.Add("dependent");
    folder.Copy("nvhelper.dll");  // imported by the plug-in; found only beside it
    PluginFolder current;
    current.Copy("nvplant.dll");  // asked for by bare name from inside the plug-in
    const std::string old = rtl::GetCurrentDir();
    ASSERT_TRUE(SetCurrentDirectoryA(current.Path().c_str()));

    TSpiload spi;
    spi.LoadPlugins(folder.Path().c_str());
    // Restored before the ASSERT below, which would leave the test early with the whole process
    // still in the temporary folder.
    SetCurrentDirectoryA(old.c_str());
    ASSERT_NE(spi.Plugins, nullptr) << "the library beside the plug-in was not found";
    EXPECT_EQ(Export<int(WINAPI*)()>(spi.Plugins->Module, "HelperValue")(), 27);
    EXPECT_EQ(Export<int(WINAPI*)()>(spi.Plugins->Module, "PlantedLoaded")(), 0);
    EXPECT_FALSE(Loaded(current / "nvplant.dll"));
    // The planted library itself is sound: only the search kept it out.
    HMODULE planted = LoadLibraryA((current / "nvplant.dll").c_str());
    EXPECT_NE(planted, nullptr);
    if (planted) FreeLibrary(planted);
}

TEST(LoadPlugins, ASecondCallAddsItsPluginsAndKeepsTheFirst) {
    PluginFolder first, second;
    const std::string a = first.Add("content", "first.spi");
    const std::string b = second.Add("content", "second.spi");
    {
        TSpiload spi;
        spi.LoadPlugins(first.Path().c_str());
        spi.LoadPlugins(second.Path().c_str());
        // One plug-in in each folder, so the order is certain without a search: the second call
        // appends.
        EXPECT_EQ(Listed(spi), (std::vector<std::string>{"first.spi", "second.spi"}));
        EXPECT_STREQ(spi.PluginDir, second.Path().c_str());
    }
    // The one destructor has released the libraries of both calls.
    EXPECT_FALSE(Loaded(a));
    EXPECT_FALSE(Loaded(b));
}
