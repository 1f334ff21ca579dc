// The plug-in host when memory runs out: loading the plug-ins and decoding a
// picture with requests refused on demand leave the host whole and nothing loaded
// or held that it does not list or show.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "DecodeHost.h"
#include "Faults.h"

namespace {

using CallsFn = const char*(WINAPI*)();

// The n-th request of kind from now on refused, for n = 1, 2, ... until a try
// goes through with none refused; step(n) makes one try and says how many it refused.
template <class Step>
long EachRefusal(Step step) {
    long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("request " + std::to_string(n) + " refused");
        if (step(n) == 0 || testing::Test::HasFailure()) break;
        if (n >= 2000) {
            ADD_FAILURE() << "it never went through";
            break;
        }
    }
    return n;
}

}  // namespace

TEST(HostWithoutMemory, LoadingThatFailsHalfWayKeepsNoLibraryItDoesNotList) {
    PluginFolder folder;
    const std::string paths[] = {folder.Add("content", "a.spi"), folder.Add("archive", "b.spi"),
                                 folder.Add("recorder", "c.spi")};
    const long tries = EachRefusal([&](long n) {
        std::vector<HMODULE> listed;
        long refused = 0;
        {
            TSpiload spi;
            faults::FailNth(faults::Kind::Allocation, n);
            try {
                spi.LoadPlugins(folder.Path().c_str());
            } catch (const std::bad_alloc&) {
                // Said to the user by the caller; the host stays as far as it got.
            }
            refused = faults::Refused(faults::Kind::Allocation);
            faults::Disarm();
            for (TSpi_plugin* p = spi.Plugins; p; p = p->Next) listed.push_back(p->Module);
            for (const std::string& path : paths) {
                const HMODULE m = GetModuleHandleA(path.c_str());
                EXPECT_TRUE(!m || std::find(listed.begin(), listed.end(), m) != listed.end()) << path;
            }
            EXPECT_NE(spi.PluginDir, nullptr);
            if (refused == 0) EXPECT_EQ(listed.size(), 2u);
        }
        for (const std::string& path : paths) EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr) << path;
        return refused;
    });
    EXPECT_GT(tries, 1);
}

// Whatever is refused, a decoding that fails keeps no pixels, frees both blocks
// the plug-in handed over, and the next one shows the picture.
TEST(HostWithoutMemory, ADecodingThatCannotHoldThePictureFailsWhole) {
    const TestPicture picture = Pattern(64, 48);
    Host host{"recorder"};
    for (faults::Kind kind : {faults::Kind::DibSection, faults::Kind::Allocation}) {
        SCOPED_TRACE(kind == faults::Kind::DibSection ? "bitmaps" : "allocations");
        const long tries = EachRefusal([&](long n) {
            EXPECT_EQ(host.Choose(NvtFile(picture)), 1);
            Export<void(WINAPI*)()>(host.spi.Current->Module, "ForgetCalls")();
            faults::FailNth(kind, n);
            const char decoded = host.spi.Decode();
            const long refused = faults::Refused(kind);
            faults::Disarm();
            std::istringstream calls(Export<CallsFn>(host.spi.Current->Module, "RecordedCalls")());
            for (std::string line; std::getline(calls, line);) {
                for (const char* block : {"info", "pixels"}) {
                    if (const HGLOBAL h = HandleAfter(line, block)) {
                        EXPECT_TRUE(Freed(h)) << line;
                    }
                }
            }
            if (decoded) {
                EXPECT_EQ(PixelsOf(*host.spi.Bitmap), picture.pixels);
            } else {
                EXPECT_TRUE(!host.spi.Bitmap || host.spi.Bitmap->Empty());
                EXPECT_EQ(host.spi.Decode(), 1);
                EXPECT_EQ(PixelsOf(*host.spi.Bitmap), picture.pixels);
            }
            return refused;
        });
        EXPECT_GT(tries, 1);
    }
}
