// ANSI text that also names what the code page cannot spell: the plain ANSI
// form wherever the text round-trips, marked units only where it does not.
#include <windows.h>

#include <gtest/gtest.h>

#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"

TEST(MarkedText, RoundTripsEveryTextAndKeepsTheAnsiFormOfThoseThatRoundTrip) {
    struct Case {
        const wchar_t* wide;
        std::string marked;  // what the ANSI text holds
    } cases[] = {
        {L"C:\\pics\\a.jpg", "C:\\pics\\a.jpg"},
        {L"\u8868\u793A\\\u30BD.jpg", "\x95\x5C\x8E\xA6\\\x83\x5C.jpg"},    // trail bytes "\" stay inside
        {L"\u0444\u043E\u0442\u043E", "\x84\x86\x84\x80\x84\x84\x84\x80"},  // Cyrillic is in the code page
        {L"\uFF5E.jpg", "\x81\x60.jpg"},                                    // the code page's own wave dash
        {L"\u301C.jpg",
         "\x01"
         "301C.jpg"},  // comes back as U+FF5E: marked
        {L"\u5199\u301C",
         "\x8E\xCA\x01"
         "301C"},
        {L"caf\u00E9.jpg",
         "caf\x01"
         "00E9.jpg"},
        {L"\U0001F600",
         "\x01"
         "D83D\x01"
         "DE00"},
        {L"\U00020BB7\u91CE",
         "\x01"
         "D842\x01"
         "DFB7\x96\xEC"},
        {L"\uD55C\uAE00.gif",
         "\x01"
         "D55C\x01"
         "AE00.gif"},
        {L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marked);
        const std::string marked = rtl::ToMarkedAnsi(c.wide);
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(rtl::ToWide(marked), c.wide);
        EXPECT_EQ(rtl::IsMarked(marked), c.marked.find('\x01') != std::string::npos);
        if (!rtl::IsMarked(marked)) EXPECT_EQ(marked, rtl::ToAnsi(c.wide));
    }
}

TEST(MarkedText, SortKeysOfMarkedTextsFollowTheTrueText) {
    // The wide comparison of the true texts decides; marked and plain texts mixed.
    const wchar_t* const texts[] = {L"a.jpg",
                                    L"caf\u00E9.jpg",
                                    L"cafe.jpg",
                                    L"CAF\u00C9.jpg",
                                    L"\U0001F600.png",
                                    L"\u5199\u771F\u301C.jpg",
                                    L"\u5199\u771F\uFF5E.jpg",
                                    L"\uD55C\uAE00.gif",
                                    L"z.jpg"};
    for (const wchar_t* a : texts) {
        for (const wchar_t* b : texts) {
            SCOPED_TRACE(rtl::ToMarkedAnsi(a) + " / " + rtl::ToMarkedAnsi(b));
            const int wide = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) - CSTR_EQUAL;
            const std::string ka = rtl::AnsiSortKey(rtl::ToMarkedAnsi(a)), kb = rtl::AnsiSortKey(rtl::ToMarkedAnsi(b));
            EXPECT_EQ((ka > kb) - (ka < kb), wide);
            const int compared = rtl::AnsiCompareText(rtl::ToMarkedAnsi(a), rtl::ToMarkedAnsi(b));
            EXPECT_EQ((compared > 0) - (compared < 0), wide);
        }
    }
}

TEST(MarkedText, WidePathsPastMaxPathTakeTheLongForm) {
    const std::string shortPath = "C:\\" + std::string(200, 'a');
    const std::string longPath = "C:\\" + std::string(300, 'a');
    const std::string share = "\\\\server\\share\\" + std::string(300, 'a');
    EXPECT_EQ(rtl::ToWidePath(shortPath), rtl::ToWide(shortPath));
    EXPECT_EQ(rtl::ToWidePath(longPath), L"\\\\?\\" + rtl::ToWide(longPath));
    EXPECT_EQ(rtl::ToWidePath(share), L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a'));
    EXPECT_FALSE(rtl::NeedsWidePath(shortPath));
    EXPECT_TRUE(rtl::NeedsWidePath(longPath));
    EXPECT_TRUE(
        rtl::NeedsWidePath("C:\\\x01"
                           "00E9"));
}
