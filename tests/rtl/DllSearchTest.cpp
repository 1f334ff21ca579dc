#include <windows.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "rtl/SysUtils.h"

// The probe library is built beside, not inside, this program's folder, so only
// the current directory can offer it by bare name.
#ifndef NORVADEL_PROBE_DLL
#error "NORVADEL_PROBE_DLL must name the probe library"
#endif

namespace {

// Copies the probe into a fresh directory and makes it the current one while alive.
class ProbeInCurrentDirectory {
public:
    ProbeInCurrentDirectory() : old_(rtl::GetCurrentDir()) {
        const std::string source = FromUnixPath(NORVADEL_PROBE_DLL);
        if (!CopyFileA(source.c_str(), (dir_ / "nvprobe.dll").c_str(), FALSE))
            ADD_FAILURE() << "cannot copy " << source;
        EXPECT_TRUE(SetCurrentDirectoryA(dir_.Path().c_str()));
    }
    ~ProbeInCurrentDirectory() { SetCurrentDirectoryA(old_.c_str()); }
    std::string Path() const { return dir_ / "nvprobe.dll"; }

private:
    TempDir dir_;
    std::string old_;
};

int CallProbe(HMODULE m) {
    using Fn = int(__cdecl*)();
    auto f = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, "norvadel_probe")));
    return f ? f() : -1;
}

}  // namespace

// The removal is for the whole process and cannot be undone: this case has to
// run first (ctest gives every case a process of its own).
TEST(DllSearch, CurrentDirectoryIsSearchedByDefault) {
    ProbeInCurrentDirectory probe;
    HMODULE m = LoadLibraryA("nvprobe.dll");
    ASSERT_NE(m, nullptr) << "without the call the current directory is searched";
    EXPECT_EQ(CallProbe(m), 4711);
    FreeLibrary(m);
}

TEST(DllSearch, RemovedCurrentDirectoryOffersNoLibraryByBareName) {
    rtl::RemoveCurrentDirectoryFromDllSearch();
    ProbeInCurrentDirectory probe;
    HMODULE m = LoadLibraryA("nvprobe.dll");
    EXPECT_EQ(m, nullptr);
    if (m) FreeLibrary(m);

    // Plug-ins are loaded by full path and system libraries by name; both still work.
    m = LoadLibraryA(probe.Path().c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(CallProbe(m), 4711);
    FreeLibrary(m);
    m = LoadLibraryA("version.dll");
    EXPECT_NE(m, nullptr);
    if (m) FreeLibrary(m);
}
