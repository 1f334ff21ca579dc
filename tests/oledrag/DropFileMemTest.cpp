// The dropped-file block, byte for byte in both forms, and read back the way
// a drop target reads it.
#include <gtest/gtest.h>

#include "DragSupport.h"
#include "oledrag.h"

#include <shellapi.h>

namespace {

// The two headers differ only in the last field: 0 for ANSI names, 1 for UTF-16. The first, 0x14,
// says that the names start 20 bytes in.
const char* const kHeaderAnsi = "14 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00";
const char* const kHeaderWide = "14 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  01 00 00 00";

// Each name brings its own zero byte and one more ends the list, so with no names the block is the
// header and a single zero, 21 bytes.
std::string AnsiBlock(const std::vector<std::string>& names) {
    std::string out = Hex(kHeaderAnsi);
    for (const std::string& n : names) out += n + '\0';
    return out + '\0';
}

std::vector<std::wstring> ShellNames(HGLOBAL block) {
    std::vector<std::wstring> names;
    HDROP drop = static_cast<HDROP>(block);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // A null buffer asks for the length, which leaves out the terminating zero, hence the 1
        // added for it. The second call returns the units copied without that zero, and resize
        // trims the string to them.
        std::wstring n(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        n.resize(DragQueryFileW(drop, i, n.data(), static_cast<UINT>(n.size())));
        names.push_back(n);
    }
    return names;
}

// DropFileForm is a global that CreateDropFileMem goes by. The destructor sets it to
// DropFileFormSystem rather than to the value it found, so guards don't nest: the end of an inner
// one also undoes the outer one.
struct FormGuard {
    explicit FormGuard(TDropFileForm f) { DropFileForm = f; }
    ~FormGuard() { DropFileForm = DropFileFormSystem; }
};

HGLOBAL Build(TDropFileForm form, const std::vector<std::string>& names) {
    // In force until the return expression has been evaluated, so a failed check in the caller
    // can't leave a form set for later tests.
    FormGuard g(form);
    std::vector<const char*> p;
    for (const std::string& n : names) p.push_back(n.c_str());
    return CreateDropFileMem(p.data(), static_cast<int>(p.size()));
}

// 300 times the character 表, whose second Shift_JIS byte is "\".
std::string ManyAnsi(const char* ch, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += ch;
    return s;
}

}  // namespace

TEST(DropFileMem, BlocksByteForByte) {
    const std::string longJapanese = "C:\\" + ManyAnsi("\x95\x5C", 300) + ".jpg";  // 607 bytes, 307 units
    const std::wstring longJapaneseW = L"C:\\" + std::wstring(300, L'表') + L".jpg";
    const std::string longAscii = "C:\\" + std::string(400, 'a');
    // A character that the code page cannot spell: the mark and its UTF-16 unit in hex.
    const auto marked = [](const char* unit) { return "\x01" + std::string(unit); };
    // The lambda keeps the mark in a literal of its own because \x01 followed directly by 0444
    // would be read as one longer hex escape. The emoji U+1F600 takes two marks, one for each
    // surrogate, and so gives two question marks in the ANSI form.
    const std::string fotoEmoji =
        "C:\\" + marked("0444") + marked("043E") + "\\" + marked("D83D") + marked("DE00") + ".png";
    const std::string tableWaveDash = "C:\\\x95\x5C" + marked("301C") + ".jpg";
    // The names go in as bytes of the Japanese code page. For the pair 89 E6 the ANSI form keeps
    // both bytes, while the UTF-16 form holds unit 0x753B, written 3B 75. An empty shellReads
    // means that the shell isn't asked and only the block itself is checked.
    struct Case {
        const char* what;
        TDropFileForm form;
        std::vector<std::string> names;
        std::string expected;
        std::vector<std::wstring> shellReads;
    } cases[] = {
        {"one ANSI name",
         DropFileFormAnsi,
         {"C:\\a.bmp"},
         Hex(kHeaderAnsi) + Hex("43 3A 5C 61 2E 62 6D 70 00  00"),
         {L"C:\\a.bmp"}},
        {"one UTF-16 name",
         DropFileFormWide,
         {"C:\\a.bmp"},
         Hex(kHeaderWide) + Hex("43 00 3A 00 5C 00 61 00 2E 00 62 00 6D 00 70 00 00 00  00 00"),
         {L"C:\\a.bmp"}},
        {"a double-byte character counts two bytes",
         DropFileFormAnsi,
         {"C:\\\x89\xE6.bmp"},
         Hex(kHeaderAnsi) + Hex("43 3A 5C 89 E6 2E 62 6D 70 00  00"),
         {L"C:\\画.bmp"}},
        {"a double-byte character is one unit",
         DropFileFormWide,
         {"C:\\\x89\xE6.bmp"},
         Hex(kHeaderWide) + Hex("43 00 3A 00 5C 00 3B 75 2E 00 62 00 6D 00 70 00 00 00  00 00"),
         {L"C:\\画.bmp"}},
        {"two ANSI names back to back",
         DropFileFormAnsi,
         {"C:\\a.bmp", "D:\\bb.jpg"},
         Hex(kHeaderAnsi) + Hex("43 3A 5C 61 2E 62 6D 70 00  44 3A 5C 62 62 2E 6A 70 67 00  00"),
         {L"C:\\a.bmp", L"D:\\bb.jpg"}},
        {"two UTF-16 names back to back",
         DropFileFormWide,
         {"C:\\a.bmp", "D:\\bb.jpg"},
         WideBlock({L"C:\\a.bmp", L"D:\\bb.jpg"}),
         {L"C:\\a.bmp", L"D:\\bb.jpg"}},
        // (Wine's reader miscounts an empty list, so only the bytes are compared.)
        {"no names, ANSI", DropFileFormAnsi, {}, Hex(kHeaderAnsi) + Hex("00"), {}},
        {"no names, UTF-16", DropFileFormWide, {}, Hex(kHeaderWide) + Hex("00 00"), {}},
        {"an empty name ends the list for a reader",
         DropFileFormWide,
         {"C:\\a.bmp", "", "D:\\bb.jpg"},
         WideBlock({L"C:\\a.bmp", L"", L"D:\\bb.jpg"}),
         {L"C:\\a.bmp"}},
        {"backslash second bytes stay inside their characters",
         DropFileFormWide,
         {"C:\\\x83\x5C\\\x95\x5C.jpg"},
         WideBlock({L"C:\\ソ\\表.jpg"}),
         {L"C:\\ソ\\表.jpg"}},
        {"a name far over 260 units is taken whole",
         DropFileFormWide,
         {longAscii, "D:\\bb.jpg"},
         WideBlock({std::wstring(longAscii.begin(), longAscii.end()), L"D:\\bb.jpg"}),
         {}},
        {"a long Japanese name converts whole", DropFileFormWide, {longJapanese}, WideBlock({longJapaneseW}), {}},
        {"a long Japanese name is copied whole", DropFileFormAnsi, {longJapanese}, AnsiBlock({longJapanese}), {}},
        {"characters the code page cannot spell come as their marked units",
         DropFileFormWide,
         {fotoEmoji, tableWaveDash},
         WideBlock({L"C:\\\u0444\u043E\\\U0001F600.png", L"C:\\\u8868\u301C.jpg"}),
         {L"C:\\\u0444\u043E\\\U0001F600.png", L"C:\\\u8868\u301C.jpg"}},
        {"in the ANSI form they are question marks, as the system gives them",
         DropFileFormAnsi,
         {fotoEmoji, tableWaveDash},
         AnsiBlock({"C:\\??\\??.png", "C:\\\x95\x5C?.jpg"}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HGLOBAL h = Build(c.form, c.names);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(BlockBytes(h), c.expected);
        EXPECT_EQ(GlobalSize(h), c.expected.size());
        // BlockBytes has already undone its own lock, so a count left here would come from
        // CreateDropFileMem.
        EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u) << "handed over unlocked";
        // For a fixed block the handle is itself the address, so a lock result that differs shows
        // a movable one.
        EXPECT_NE(GlobalLock(h), static_cast<void*>(h)) << "a movable block";
        GlobalUnlock(h);
        if (!c.shellReads.empty()) {
            EXPECT_EQ(ShellNames(h), c.shellReads);
        }
        GlobalFree(h);
    }
}

TEST(DropFileMem, LongNamesReadBackWholeByTheShell) {
    // The shell's reader copes with names longer than MAX_PATH only when asked
    // for their length first, which is what a careful target does.
    const std::string name = "C:\\" + ManyAnsi("\x95\x5C", 150) + "\\" + std::string(200, 'b') + ".jpg";
    // 3 + 150 + 1 + 200 + 4 = 358 units, past the MAX_PATH of 260, and 508 bytes in the ANSI form,
    // where each 表 takes two.
    const std::wstring expected = L"C:\\" + std::wstring(150, L'表') + L"\\" + std::wstring(200, L'b') + L".jpg";
    for (TDropFileForm form : {DropFileFormWide, DropFileFormAnsi}) {
        HGLOBAL h = Build(form, {name});
        EXPECT_EQ(ShellNames(h), std::vector<std::wstring>{expected}) << "form " << form;
        GlobalFree(h);
    }
}

TEST(DropFileMem, TheSystemChoosesUtf16OnTheNtFamily) {
    // GetVersion has its top bit clear on the NT family, which is the condition for expecting
    // UTF-16 below.
    ASSERT_EQ(GetVersion() & 0x80000000u, 0u) << "this platform reports the NT family";
    HGLOBAL h = Build(DropFileFormSystem, {"C:\\\x89\xE6.bmp"});
    EXPECT_EQ(BlockBytes(h), WideBlock({L"C:\\画.bmp"}));
    GlobalFree(h);
}

TEST(DropFileMem, ExportedUnderTheirUnderscoredNames) {
    // This program is linked with the program's export list.
    HMODULE self = GetModuleHandleW(nullptr);
    // Comparing addresses shows that the name leads to this very function, not merely that some
    // export carries it.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, "_CreateDropFileMem")),
              reinterpret_cast<void*>(&CreateDropFileMem));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, "_OLE_IDropSource_Start")),
              reinterpret_cast<void*>(&OLE_IDropSource_Start));
    // GetProcAddress matches names exactly, so null here shows that the plain spellings aren't
    // exported as well.
    EXPECT_EQ(GetProcAddress(self, "CreateDropFileMem"), nullptr);
    EXPECT_EQ(GetProcAddress(self, "OLE_IDropSource_Start"), nullptr);
}
