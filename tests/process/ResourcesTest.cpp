// What the shipped binaries say of themselves in their resources, as Windows
// and Explorer read them: the version of each and the program's icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RunningProgram.h"
#include "Version.h"

namespace {

std::string ShippedFile(const char* name) { return BuildFolder() + "\\out\\" + name; }

// Gives one string of the version resource, or an empty one if the key is missing. Only the string
// table with this language and code page is looked at. The pointer from VerQueryValueA leads into
// the block, so the text is copied out.
std::string VersionText(const std::vector<char>& block, const char* key) {
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
    void* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), &text, &length) || !length) return "";
    return static_cast<const char*>(text);
}

// A resource of a binary loaded as data, as Explorer reads it.
class Resources {
public:
    // Loading as data runs no code of the binary and resolves none of its imports. Check Loaded()
    // before Bytes(): with a null module FindResourceA would search the test's own executable.
    explicit Resources(const std::string& path)
        : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~Resources() {
        if (module_) FreeLibrary(module_);
    }
    // A copy would free the same module a second time.
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    bool Loaded() const { return module_ != nullptr; }
    // FindResourceA takes the name before the type, the reverse of this method. The result has the
    // resource's exact size, zero bytes included, and is empty if there is no such resource. What
    // LockResource returns needs no release.
    std::string Bytes(LPCSTR type, LPCSTR name) const {
        HRSRC r = FindResourceA(module_, name, type);
        if (!r) return "";
        const void* data = LockResource(LoadResource(module_, r));
        return std::string(static_cast<const char*>(data), SizeofResource(module_, r));
    }

private:
    HMODULE module_;
};

}  // namespace

TEST(Resources, BothBinariesCarryTheProjectsVersion) {
    struct Case {
        const char* file;
        DWORD type;
        const char* description;
    };
    for (const Case& c : {Case{"norvadel.exe", VFT_APP, "norvadel picture browser"},
                          Case{"ifnorva.spi", VFT_DLL, "ifnorva Susie image plug-in"}}) {
        SCOPED_TRACE(c.file);
        const std::string path = ShippedFile(c.file);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource";
        // The block must outlive every use of fixed below, which points into it.
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // MAKELONG takes the low word first, so the major number lands in the high word: version
        // 1.2.3 would give 0x00010002 here and 0x00030000 in the next check, whose low word is the
        // fourth number, 0.
        EXPECT_EQ(fixed->dwFileVersionMS, DWORD(MAKELONG(NORVADEL_VERSION_MINOR, NORVADEL_VERSION_MAJOR)));
        EXPECT_EQ(fixed->dwFileVersionLS, DWORD(MAKELONG(0, NORVADEL_VERSION_PATCH)));
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwFileType, c.type);
        EXPECT_EQ(VersionText(block, "FileVersion"), NORVADEL_VERSION_TEXT);
        EXPECT_EQ(VersionText(block, "ProductVersion"), NORVADEL_VERSION_TEXT);
        EXPECT_EQ(VersionText(block, "OriginalFilename"), c.file);
        EXPECT_EQ(VersionText(block, "FileDescription"), c.description);
        EXPECT_EQ(VersionText(block, "ProductName"), "norvadel");
    }
}

TEST(Resources, TheProgramsIconComesInTheSizesWindowsShows) {
    Resources exe(ShippedFile("norvadel.exe"));
    ASSERT_TRUE(exe.Loaded());
    // The icon group: a 6-byte header, then 14 bytes for each picture, its width first (0 for 256).
    const std::string group = exe.Bytes(RT_GROUP_ICON, MAKEINTRESOURCEA(1));
    ASSERT_GE(group.size(), 6u);
    // The count is a little-endian word at offset 4: bytes 05 00 give 5. The casts keep a byte of
    // 0x80 or more from turning negative where char is signed.
    const int count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
    // The exact size also keeps the reads in the loop below inside the string.
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::vector<int> widths;
    for (int i = 0; i < count; ++i) {
        // Entries start at offsets 6, 20, 34 and so on. A width of 256 does not fit in the byte
        // and is stored as 0.
        const int w = static_cast<unsigned char>(group[6 + 14 * i]);
        widths.push_back(w ? w : 256);
    }
    // Further sizes in the group are allowed; only these have to be there.
    for (int size : {16, 24, 32, 48, 256})
        EXPECT_NE(std::find(widths.begin(), widths.end(), size), widths.end()) << size << "x" << size;
}

TEST(Resources, TheManifestAsksForVisualStylesPerMonitorDpiAndLongPaths) {
    Resources exe(ShippedFile("norvadel.exe"));
    ASSERT_TRUE(exe.Loaded());
    const std::string manifest = exe.Bytes(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));  // RT_MANIFEST, the process's
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    // The manifest is searched as plain text, so the order of attributes and the spacing count
    // too: an equivalent manifest written differently would fail.
    for (const char* entry : {
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
             "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // Windows 7
             "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // 8
             "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // 8.1
             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10 and 11
             ">true/pm</dpiAware>",
             ">PerMonitorV2, PerMonitor</dpiAwareness>",
             ">true</longPathAware>",
             "name=\"norvadel\" version=\"" NORVADEL_VERSION_TEXT ".0\"",
         })
        EXPECT_NE(manifest.find(entry), std::string::npos) << entry;
    // The program's texts are in the system's ANSI code page, whatever Windows would make it.
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
}
