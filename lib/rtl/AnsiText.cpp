#include "AnsiText.h"

#include <windows.h>

#include <array>
#include <cstring>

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

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The marked unit at text[i] (a mark), or -1 when the four hex digits are not there.
int MarkedUnit(std::string_view text, size_t i) {
    if (i + 5 > text.size()) return -1;
    int unit = 0;
    for (size_t k = 1; k <= 4; ++k) {
        const int v = HexValue(text[i + k]);
        if (v < 0) return -1;
        unit = unit * 16 + v;
    }
    return unit;
}

size_t PlainToWide(std::string_view ansi, wchar_t* out) {
    if (ansi.empty()) return 0;
    const int len = ClampLength(ansi.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), len, out, len);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Whether ANSI text, read back, is wide again.
bool RoundTrips(std::string_view ansi, std::wstring_view wide) {
    std::wstring back(ansi.size(), L'\0');
    back.resize(PlainToWide(ansi, back.data()));
    return back == wide;
}

void AppendMarked(wchar_t unit, std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    out += kWideMark;
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

}  // namespace

bool IsMarked(std::string_view text) { return std::memchr(text.data(), kWideMark, text.size()) != nullptr; }

size_t ToWideInto(std::string_view text, wchar_t* out) {
    if (!IsMarked(text)) return PlainToWide(text, out);
    size_t n = 0, from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kWideMark) continue;
        const int unit = MarkedUnit(text, i);
        if (unit < 0) continue;
        n += PlainToWide(text.substr(from, i - from), out + n);
        out[n++] = static_cast<wchar_t>(unit);
        i += 4;
        from = i + 1;
    }
    return n + PlainToWide(text.substr(from), out + n);
}

std::wstring ToWide(std::string_view ansi) {
    std::wstring out(ansi.size(), L'\0');
    out.resize(ToWideInto(ansi, out.data()));
    return out;
}

void AppendMarkedAnsi(std::wstring_view wide, std::string& out) {
    const size_t at = out.size();
    bool plain = true, mark = false;
    for (wchar_t c : wide) {
        plain = plain && c < 0x80;
        mark = mark || c == static_cast<wchar_t>(kWideMark);
    }
    if (plain && !mark) {
        out.append(wide.begin(), wide.end());  // ASCII: the same bytes, nothing to convert
        return;
    }
    if (!mark) {
        // Without best-fit mappings every character either round-trips or is
        // the default character: one conversion tells which. A unit gives at
        // most two bytes in a double-byte code page.
        BOOL lost = FALSE;
        out.resize(at + wide.size() * 2);
        const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), ClampLength(wide.size()),
                                          out.data() + at, ClampLength(wide.size() * 2), nullptr, &lost);
        out.resize(at + static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0 && !lost) return;
        out.resize(at);
    }
    // Character by character: only those that do not come back are marked.
    for (size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (c >= 0xd800 && c <= 0xdfff) {
            AppendMarked(c, out);  // half of a pair: no code page spells it
            continue;
        }
        const std::string one = ToAnsi(wide.substr(i, 1));
        if (c != static_cast<wchar_t>(kWideMark) && RoundTrips(one, wide.substr(i, 1)))
            out += one;
        else
            AppendMarked(c, out);
    }
}

std::string ToMarkedAnsi(std::wstring_view wide) {
    std::string out;
    AppendMarkedAnsi(wide, out);
    return out;
}

std::wstring ToWidePath(std::string_view path) {
    std::wstring wide = ToWide(path);
    // The ANSI calls' limit; a path that far needs the form that has none.
    if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    if (wide.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
    return L"\\\\?\\" + wide;
}

bool NeedsWidePath(std::string_view path) { return path.size() >= MAX_PATH - 12 || IsMarked(path); }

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
    if (IsMarked(a) || IsMarked(b)) {
        const std::wstring wa = ToWide(a), wb = ToWide(b);
        return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.data(), ClampLength(wa.size()), wb.data(),
                              ClampLength(wb.size())) -
               CSTR_EQUAL;
    }
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), ClampLength(a.size()), b.data(),
                          ClampLength(b.size())) -
           CSTR_EQUAL;
}

namespace {

// The key of a text that holds marked units: made from its true text, by the
// same rules (the ANSI call makes its key from the wide form too).
size_t AppendWideSortKey(std::string_view s, DWORD flags, std::string& out) {
    const std::wstring wide = ToWide(s);
    const int len = ClampLength(wide.size());
    const size_t at = out.size();
    const int n = LCMapStringW(LOCALE_USER_DEFAULT, flags, wide.data(), len, nullptr, 0);
    out.resize(at + static_cast<size_t>(n > 0 ? n : 0));
    const int made =
        n > 0 ? LCMapStringW(LOCALE_USER_DEFAULT, flags, wide.data(), len, reinterpret_cast<LPWSTR>(out.data() + at), n)
              : 0;
    const size_t length = made > 0 ? static_cast<size_t>(made - 1) : 0;
    out.resize(at + length);
    return length;
}

}  // namespace

size_t AppendAnsiSortKey(std::string_view s, std::string& out) {
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    if (IsMarked(s)) return AppendWideSortKey(s, flags, out);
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
