// The extension mask on its own: what a text makes of it, the rules the main
// window's tests do not reach, and one mask asked by several threads at once
// as the folder walk asks it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ExtensionMask.h"

TEST(ExtensionMask, WithoutATextNothingMatchesNotEvenAPathEndingInADot) {
    const TExtensionMask none;
    EXPECT_TRUE(none.Extensions().empty());
    for (const char* path : {"", ".", "a.", "a.jpg"}) EXPECT_FALSE(none.Matches(path)) << path;
    // The empty text is one empty extension instead: the bare dot.
    EXPECT_TRUE(TExtensionMask("", ',').Matches("a."));
}

TEST(ExtensionMask, TheGivenSeparatorAloneSplitsTheText) {
    struct Case {
        std::string text;
        char separator;
        std::vector<std::string> extensions;
        std::string matched, unmatched;
    } cases[] = {
        {"jpg;gif", ';', {"jpg", "gif"}, "a.GIF", "a.jpg;gif"},
        {"jpg,gif;png", ';', {"jpg,gif", "png"}, "a.jpg,gif", "a.jpg"},  // a comma is then part of an extension
        {"jpg gif", ' ', {"jpg", "gif"}, "a.jpg", "a.jpg gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TExtensionMask mask(c.text, c.separator);
        EXPECT_EQ(mask.Extensions(), c.extensions);
        EXPECT_TRUE(mask.Matches(c.matched));
        EXPECT_FALSE(mask.Matches(c.unmatched));
    }
}

TEST(ExtensionMask, AnExtensionOfAnyLengthWithinTheTextCountsWhole) {
    const std::string ext(200, 'e');
    const TExtensionMask mask("jpg," + ext, ',');
    EXPECT_TRUE(mask.Matches("c:\\x." + ext));
    EXPECT_TRUE(mask.Matches("c:\\x." + ext, 3));           // read from where the name begins
    EXPECT_FALSE(mask.Matches("c:\\x." + ext.substr(73)));  // its last 127 characters only
    EXPECT_TRUE(mask.Matches("c:\\x.JPG"));
}

TEST(ExtensionMask, OneMaskAnswersSeveralThreadsAtOnceAsItAnswersOne) {
    const TExtensionMask mask("jpg,\x82\x60\x82\x6f,gif", ',');  // "ＡＰ" in full width
    const std::vector<std::pair<std::string, bool>> paths = {
        {"c:\\a.jpg", true},           {"c:\\A.JPG", true},
        {"c:\\\x95\x5C\\b.Gif", true}, {"c:\\c.\x82\x81\x82\x90", true},  // "ａｐ": full width, lower case
        {"c:\\d.jpeg", false},         {"c:\\jpg", false},
        {"c:\\\x83\x5C.png", false},
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 2000; ++round)
                for (const auto& [path, matches] : paths)
                    if (mask.Matches(path, 3) != matches || mask.Matches(path) != matches) ++wrong;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}
