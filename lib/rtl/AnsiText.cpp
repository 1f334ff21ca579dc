#include "AnsiText.h"

#include <windows.h>

#include <array>

namespace rtl {

const std::array<bool, 256>& LeadByteTable() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 256; ++b) t[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
        return t;
    }();
    return table;
}

namespace {

int ClampLength(size_t n) { return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n); }

}  // namespace

bool IsLeadByte(unsigned char b) { return LeadByteTable()[b]; }

size_t LastDelimiter(std::string_view delims, std::string_view s) {
    const auto& lead = LeadByteTable();
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (lead[b] && i + 1 < s.size()) {
            ++i;  // the trail byte is part of this character, never a delimiter
            continue;
        }
        if (delims.find(static_cast<char>(b)) != std::string_view::npos) found = i;
    }
    return found;
}

std::wstring ToWide(std::string_view ansi) {
    if (ansi.empty()) return {};
    const int len = ClampLength(ansi.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), len, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), len, out.data(), n);
    return out;
}

std::string ToAnsi(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int len = ClampLength(wide.size());
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), len, out.data(), n, nullptr, nullptr);
    return out;
}

std::string AnsiLowerCase(std::string_view s) {
    std::string out(s);
    if (!out.empty()) CharLowerBuffA(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), ClampLength(a.size()), b.data(),
                          ClampLength(b.size())) -
           CSTR_EQUAL;
}

size_t AppendAnsiSortKey(std::string_view s, std::string& out) {
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const int len = ClampLength(s.size());
    const size_t at = out.size();
    const size_t room = s.size() * 4 + 16;
    out.resize(at + room);
    int n = LCMapStringA(LOCALE_USER_DEFAULT, flags, s.data(), len, out.data() + at, ClampLength(room));
    if (n == 0) {
        n = LCMapStringA(LOCALE_USER_DEFAULT, flags, s.data(), len, nullptr, 0);
        out.resize(at + static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0) n = LCMapStringA(LOCALE_USER_DEFAULT, flags, s.data(), len, out.data() + at, n);
    }
    // The key ends in a terminating zero byte; drop it so that a prefix sorts first.
    const size_t length = n > 0 ? static_cast<size_t>(n - 1) : 0;
    out.resize(at + length);
    return length;
}

std::string AnsiSortKey(std::string_view s) {
    std::string key;
    AppendAnsiSortKey(s, key);
    return key;
}

}  // namespace rtl
