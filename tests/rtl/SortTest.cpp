#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Faults.h"
#include "rtl/AnsiText.h"
#include "rtl/StringList.h"

namespace {

// ASCII of both cases, digits, separators and blanks, and Shift_JIS pairs:
// 表 and ソ (trail byte "\"), あ, full-width Ａ and ａ.
const char* const kAlphabet[] = {
    "a",  "A", "b", "B", "k", "K", "z",        "Z",        "0",        "1",        "9",
    "\\", ".", "_", "-", " ", "=", "\x95\x5C", "\x83\x5C", "\x82\xA0", "\x82\x60", "\x82\x81",
};

std::vector<std::string> RandomTexts(size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    const size_t letters = sizeof kAlphabet / sizeof kAlphabet[0];
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
        std::string t;
        // Short texts share prefixes often, which is where orders disagree.
        const unsigned len = rng() % 7;
        for (unsigned k = 0; k < len; ++k) t += kAlphabet[rng() % letters];
        texts.push_back(t);
    }
    return texts;
}

std::string Hex(const std::string& s) {
    std::string out = "\"";
    char buf[8];
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"')
            out += static_cast<char>(c);
        else {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(Sort, SortAnsiTextAgreesWithAnsiCompareText) {
    std::vector<std::string> texts = RandomTexts(4000, 20240601);
    std::vector<std::string> before = texts;
    rtl::SortAnsiText(texts);

    // Nothing lost or made up.
    std::vector<std::string> a = texts, b = before;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_TRUE(a == b);

    int failures = 0;
    for (size_t i = 1; i < texts.size() && failures < 10; ++i) {
        if (rtl::AnsiCompareText(texts[i - 1], texts[i]) > 0) {
            ++failures;
            ADD_FAILURE() << Hex(texts[i - 1]) << " sorted before " << Hex(texts[i]);
        }
    }
}

TEST(Sort, SortKeyOrderIsTheComparisonOrder) {
    // Pairs picked at random, not just neighbours: the key must give the same
    // answer as the locale for equal, lower and higher alike.
    const std::vector<std::string> texts = RandomTexts(3000, 7);
    std::vector<std::string> keys;
    for (const auto& t : texts) keys.push_back(rtl::AnsiSortKey(t));
    std::mt19937 rng(99);
    int failures = 0;
    for (int n = 0; n < 20000 && failures < 10; ++n) {
        const size_t i = rng() % texts.size(), j = rng() % texts.size();
        const int byKey = Sign(keys[i].compare(keys[j]));
        const int byLocale = Sign(rtl::AnsiCompareText(texts[i], texts[j]));
        if (byKey != byLocale) {
            ++failures;
            ADD_FAILURE() << Hex(texts[i]) << " vs " << Hex(texts[j]) << ": key says " << byKey << ", locale says "
                          << byLocale;
        }
    }
}

TEST(Sort, EqualTextsKeepTheirOrder) {
    // Every spelling of two words by letter case, shuffled together: enough
    // texts that an unstable sort would reorder the equal ones.
    auto spellings = [](const std::string& word) {
        std::vector<std::string> out;
        for (unsigned bits = 0; bits < (1u << word.size()); ++bits) {
            std::string w = word;
            for (size_t k = 0; k < w.size(); ++k)
                if (bits & (1u << k)) w[k] = static_cast<char>(w[k] - 'a' + 'A');
            out.push_back(w);
        }
        return out;
    };
    std::vector<std::string> first = spellings("photo"), second = spellings("photos");
    std::mt19937 rng(5);
    std::shuffle(first.begin(), first.end(), rng);
    std::shuffle(second.begin(), second.end(), rng);
    std::vector<std::string> texts;
    for (size_t i = 0; i < second.size(); ++i) {
        texts.push_back(second[i]);
        if (i < first.size()) texts.push_back(first[i]);
    }
    std::vector<std::string> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<std::string> sorted = texts;
    rtl::SortAnsiText(sorted);
    EXPECT_EQ(sorted, expected);

    // Keyed in the background the texts arrive in batches, sorted and merged
    // batch by batch: many batches' worth must keep every equal text's place too.
    std::vector<std::string> many, manyFirst, manySecond;
    for (int round = 0; round < 40; ++round) {
        many.insert(many.end(), texts.begin(), texts.end());
        manyFirst.insert(manyFirst.end(), first.begin(), first.end());
        manySecond.insert(manySecond.end(), second.begin(), second.end());
    }
    std::vector<std::string> manyExpected = manyFirst;
    manyExpected.insert(manyExpected.end(), manySecond.begin(), manySecond.end());
    rtl::TStringList keyed;
    keyed.KeyInBackground();
    for (const std::string& t : many) keyed.Add(t);
    keyed.Sort();
    EXPECT_EQ(keyed.Lines(), manyExpected);
}

TEST(Sort, KeysMadeInTheBackgroundGiveTheSameOrder) {
    const std::vector<std::string> texts = RandomTexts(5000, 424242);
    std::vector<std::string> expected = texts;
    rtl::SortAnsiText(expected);

    rtl::TStringList keyed;
    keyed.Add(texts[0]);  // lines already there are keyed too
    keyed.KeyInBackground();
    for (size_t i = 1; i < texts.size(); ++i) keyed.Add(texts[i]);
    keyed.Sort();
    EXPECT_EQ(keyed.Lines(), expected);

    // A change other than Add on the way ends the keying; the sort is still right.
    rtl::TStringList changed;
    changed.KeyInBackground();
    for (const std::string& t : texts) changed.Add(t);
    changed.SetStrings(0, "\x95\x5C changed");
    std::vector<std::string> expectedChanged = texts;
    expectedChanged[0] = "\x95\x5C changed";
    rtl::SortAnsiText(expectedChanged);
    changed.Sort();
    EXPECT_EQ(changed.Lines(), expectedChanged);
}

namespace {

// Texts added to a list that keys them in the background, then sorted;
// beforeKeying is called once the list has room for them all.
std::vector<std::string> KeyedAndSorted(
    const std::vector<std::string>& texts, void (*beforeKeying)() = [] {}) {
    rtl::TStringList keyed;
    keyed.Reserve(texts.size());
    beforeKeying();
    keyed.KeyInBackground();
    for (const std::string& t : texts) keyed.Add(t);
    keyed.Sort();
    return keyed.TakeLines();
}

}  // namespace

TEST(Sort, WithNoThreadToBeHadTheKeysAreMadeAllTheSame) {
    faults::FailEvery(faults::Kind::Thread);
    const std::vector<std::string> texts = RandomTexts(5000, 31337);
    std::vector<std::string> expected = texts;
    rtl::SortAnsiText(expected);
    EXPECT_EQ(KeyedAndSorted(texts), expected);
    EXPECT_GT(faults::Refused(faults::Kind::Thread), 0);
}

TEST(Sort, WhenTheBackgroundKeysRunOutOfMemorySortMakesThemItself) {
    const std::vector<std::string> texts = RandomTexts(200000, 2718);
    std::vector<std::string> expected = texts;
    rtl::SortAnsiText(expected);
    // The short texts and the reserved list need no large block: the first one
    // asked for is the keys' own, on the pool's thread.
    const faults::Disarming disarming;
    const std::vector<std::string> sorted = KeyedAndSorted(texts, [] {
        faults::CountAllocationsFrom(1 << 20);
        faults::FailNth(faults::Kind::Allocation, 1);
    });
    EXPECT_EQ(faults::Refused(faults::Kind::Allocation), 1);
    EXPECT_TRUE(sorted == expected);
}
