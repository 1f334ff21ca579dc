#include <windows.h>

#include <gtest/gtest.h>

#include "rtl/SysUtils.h"

namespace {

struct PathCase {
    const char* path;
    const char* filePath;
    const char* fileDir;
    const char* fileExt;
    const char* fileName;
};

// Shift_JIS: "\x95\x5C" is 表 and "\x83\x5C" is ソ, both ending in the byte of "\";
// "\xB1" is a single-byte half-width katakana, never the start of a pair.
const PathCase kPaths[] = {
    {"d:\\a.jpg", "d:\\", "d:\\", ".jpg", "a.jpg"},
    {"c:\\pics\\a.jpg", "c:\\pics\\", "c:\\pics", ".jpg", "a.jpg"},
    {"c:\\pics\\photo.jpeg", "c:\\pics\\", "c:\\pics", ".jpeg", "photo.jpeg"},
    {"c:\\pics\\a.tar.gz", "c:\\pics\\", "c:\\pics", ".gz", "a.tar.gz"},
    {"readme", "", "", "", "readme"},
    {"c:\\shots.old\\readme", "c:\\shots.old\\", "c:\\shots.old", "", "readme"},
    {"c:\\pics\\", "c:\\pics\\", "c:\\pics", "", ""},
    {"c:", "c:", "c:", "", ""},
    {"c:a.jpg", "c:", "c:", ".jpg", "a.jpg"},
    {"c:.jpg", "c:", "c:", ".jpg", ".jpg"},
    {"\\\\server\\share\\a.jpg", "\\\\server\\share\\", "\\\\server\\share", ".jpg", "a.jpg"},
    {"\\\\a.jpg", "\\\\", "\\\\", ".jpg", "a.jpg"},
    {"", "", "", "", ""},
    // A trail byte 0x5C is part of its character, not a separator.
    {"c:\\\x95\x5C.jpg", "c:\\", "c:\\", ".jpg", "\x95\x5C.jpg"},
    {"c:\\a\\\x83\x5C", "c:\\a\\", "c:\\a", "", "\x83\x5C"},
    {"\x95\x5C", "", "", "", "\x95\x5C"},
    {"\x95\x5C.jpg", "", "", ".jpg", "\x95\x5C.jpg"},
    // ... also right before the final real "\": that "\" does not follow another one.
    {"c:\\a\\\x83\x5C\\b.jpg", "c:\\a\\\x83\x5C\\", "c:\\a\\\x83\x5C", ".jpg", "b.jpg"},
    {"c:\\\x95\x5C\\x.png", "c:\\\x95\x5C\\", "c:\\\x95\x5C", ".png", "x.png"},
    {"\x95\x5C\\x.png", "\x95\x5C\\", "\x95\x5C", ".png", "x.png"},
    {"c:\\\x95\x5C\x83\x5C\\", "c:\\\x95\x5C\x83\x5C\\", "c:\\\x95\x5C\x83\x5C", "", ""},
    // The extension runs past a trail byte 0x5C.
    {"c:\\p.x\x95\x5C", "c:\\", "c:\\", ".x\x95\x5C", "p.x\x95\x5C"},
    {"c:\\\x95\x5C.\x83\x5C", "c:\\", "c:\\", ".\x83\x5C", "\x95\x5C.\x83\x5C"},
    // A half-width katakana byte is a whole character: the "\" after it is real.
    {"c:\\\xB1\\b.jpg", "c:\\\xB1\\", "c:\\\xB1", ".jpg", "b.jpg"},
    // A lead byte cut off at the end stands alone and hides nothing.
    {"c:\\a\\\x95", "c:\\a\\", "c:\\a", "", "\x95"},
};

std::string Hex(const std::string& s) {
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\')
            out += static_cast<char>(c);
        else {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

TEST(Paths, PartsOfPathsWithShiftJisNames) {
    ASSERT_EQ(GetACP(), 932u) << "these cases need the Japanese code page";
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(Hex(c.path));
        EXPECT_EQ(rtl::ExtractFilePath(c.path), c.filePath);
        EXPECT_EQ(rtl::ExtractFileDir(c.path), c.fileDir);
        EXPECT_EQ(rtl::ExtractFileExt(c.path), c.fileExt);
        EXPECT_EQ(rtl::ExtractFileName(c.path), c.fileName);
        // Every path is its directory part followed by its name.
        EXPECT_EQ(rtl::ExtractFilePath(c.path) + rtl::ExtractFileName(c.path), c.path);
    }
}
