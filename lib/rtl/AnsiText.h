// 8-bit text in the system's ANSI code page, which on the systems we are made
// for is double-byte (Shift_JIS). Routines that look for single characters in
// such text must step over double-byte characters: a trail byte may equal "\".
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace rtl {

// True when b starts a double-byte character in the ANSI code page.
bool IsLeadByte(unsigned char b);
// The same for every byte value at once, for loops over long texts.
const std::array<bool, 256>& LeadByteTable();

// Index of the last character of s that is one of delims (single-byte
// characters only), stepping over double-byte characters; npos when none.
size_t LastDelimiter(std::string_view delims, std::string_view s);

// Conversions between the ANSI code page and UTF-16. ToWide also reads the
// marked units of ToMarkedAnsi back.
std::wstring ToWide(std::string_view ansi);
std::string ToAnsi(std::wstring_view wide);

// A character that the code page cannot spell (or spells as another one) is
// carried in ANSI text as kWideMark and its UTF-16 unit in four hex digits.
// The mark is a control character, which no file name holds, and every byte
// of the form is single-byte: such text splits at "\" and matches extensions
// as ANSI text does, and the rest of it is exactly the ANSI form.
constexpr char kWideMark = '\x01';
// ANSI text that names exactly wide: the plain ANSI form when it round-trips.
std::string ToMarkedAnsi(std::wstring_view wide);
// The same appended to out, without a string of its own.
void AppendMarkedAnsi(std::wstring_view wide, std::string& out);
// Whether text holds a marked unit (needs the wide API to name what it names).
bool IsMarked(std::string_view text);
// ToWide into out, which has room for text.size() units; the units written.
size_t ToWideInto(std::string_view text, wchar_t* out);
// The wide form of a path for the file API: past MAX_PATH, in the "\\?\" form.
std::wstring ToWidePath(std::string_view path);
// Whether a path needs the wide API: marked, or too long for the ANSI calls.
bool NeedsWidePath(std::string_view path);

// Letter case by the system's mapping for the ANSI code page.
std::string AnsiLowerCase(std::string_view s);
// ASCII letters only, other bytes unchanged.
std::string UpperCase(std::string_view s);

// The user's locale-aware comparison without regard to case: <0, 0, >0.
int AnsiCompareText(std::string_view a, std::string_view b);

// A byte string whose plain byte order (memcmp, shorter prefix first) is the
// order of AnsiCompareText. Computed once per text, it lets a sort compare
// bytes instead of asking the locale on every comparison.
std::string AnsiSortKey(std::string_view s);
// Appends AnsiSortKey(s) to out and returns its length: many keys in one
// buffer, without a heap block of their own each.
size_t AppendAnsiSortKey(std::string_view s, std::string& out);

}  // namespace rtl
