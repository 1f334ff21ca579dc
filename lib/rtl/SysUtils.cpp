/*
 * Converts numbers to and from text, takes paths apart, tests and reads files, and hands out
 * command line parameters, with strings in the ANSI code page at its interface. The Extract
 * functions work on the text alone and never touch the disk. File tests and opening go to the wide
 * Win32 calls when NeedsWidePath holds for the path, and to the ANSI calls otherwise. For
 * parameters, CommandLine picks the text, SkipProgramName drops its first word and NextParam cuts
 * the rest. The text set by SetCommandLine is state that ParamCount and ParamStr share. StrToInt
 * and ReadWholeFile throw on failure.
 */
#include "SysUtils.h"

#include <windows.h>

#include <algorithm>

#include "AnsiText.h"
#include "Exceptions.h"
#include "Handles.h"

namespace rtl {

std::string IntToStr(long long n) { return std::to_string(n); }

// Takes leading spaces, one sign and a "$" or "0x" prefix, then digits to the very end: a trailing
// space fails. On false, value keeps what it held.
bool TryStrToInt(std::string_view text, int& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // No digit left: refuses an empty text, blanks, a lone sign, "$" and "0x".
    if (i == text.size()) return false;
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        magnitude = magnitude * base + digit;
        // Checked at each digit, so magnitude has at most 32 bits before the next multiplication
        // and the 64-bit product cannot overflow, however long the text.
        if (magnitude > 0xffffffffULL) return false;
    }
    long long v;
    if (base == 16) {
        // Hexadecimal is a 32-bit pattern: $FFFFFFFF is -1.
        v = static_cast<int>(static_cast<unsigned>(magnitude));
        if (negative) v = -v;
        // Only a negated pattern can get here too large: -$80000000 gives 2147483648 and is
        // refused, while -$FFFFFFFF gives 1.
        if (v > 0x7fffffffLL) return false;
    } else {
        v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
        // The range is lopsided: -2147483648 passes, 2147483648 does not.
        if (v < -0x80000000LL || v > 0x7fffffffLL) return false;
    }
    value = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view text) {
    int v = 0;
    if (!TryStrToInt(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

// Keeps the delimiter, so that a file name can be appended directly: "C:\a\b.txt" gives "C:\a\"
// and "C:b.txt" gives "C:".
std::string ExtractFilePath(std::string_view path) {
    const size_t i = LastDelimiter("\\:", path);
    return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

std::string ExtractFileDir(std::string_view path) {
    const size_t i = LastDelimiter("\\:", path);
    if (i == std::string_view::npos) return {};
    // A "\" right after ":" or after another "\" belongs to a root and stays. The byte
    // before it counts only as a whole character, never as the trail of a double-byte one.
    const bool afterDelimiter = i > 0 && LastDelimiter("\\:", path.substr(0, i)) == i - 1;
    // "C:\a\b" gives "C:\a", but "C:\a" gives "C:\" and "\a" gives "\", since without its "\" a
    // root would name something else.
    if (i > 0 && path[i] == '\\' && !afterDelimiter) return std::string(path.substr(0, i));
    return std::string(path.substr(0, i + 1));
}

std::string ExtractFileExt(std::string_view path) {
    // Searching for the path delimiters too keeps a dot in a folder's name from counting:
    // "C:\a.b\c" has no extension. "x.tar.gz" gives ".gz", dot included.
    const size_t i = LastDelimiter(".\\:", path);
    if (i == std::string_view::npos || path[i] != '.') return {};
    return std::string(path.substr(i));
}

std::string ExtractFileName(std::string_view path) {
    const size_t i = LastDelimiter("\\:", path);
    return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string GetCurrentDir() {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    // On success n is the length without the terminator, so it is below the buffer's size; a
    // buffer too small gives the size needed, terminator included.
    if (n >= buffer.size()) {
        buffer.resize(n);
        n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    // Empty when the call failed (n is 0) or the directory changed to a longer one between the two
    // calls.
    buffer.resize(n < buffer.size() ? n : 0);
    return ToMarkedAnsi(buffer);
}

namespace {

DWORD AttributesOf(const std::string& path) {
    return NeedsWidePath(path) ? GetFileAttributesW(ToWidePath(path).c_str()) : GetFileAttributesA(path.c_str());
}

}  // namespace

bool FileExists(const std::string& path) {
    const DWORD a = AttributesOf(path);
    // The failure value has every bit set, the directory bit too, so it must be ruled out before
    // the bit is tested.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD a = AttributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The caller owns the handle; a failed open gives INVALID_HANDLE_VALUE. Sharing for writing lets a
// file be opened that another program holds open to write, so its size may change during reading.
HANDLE OpenFileToRead(const std::string& path) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    return NeedsWidePath(path)
               ? CreateFileW(ToWidePath(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)
               : CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A short form of path that the ANSI calls can take; empty when the system gives none or when even
// the short form still needs a wide path.
std::string ShortAnsiPath(const std::string& path) {
    const std::wstring wide = ToWidePath(path);
    std::wstring shortPath(MAX_PATH + 8, L'\0');
    DWORD n = GetShortPathNameW(wide.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (n >= shortPath.size()) {
        shortPath.resize(n);
        n = GetShortPathNameW(wide.c_str(), shortPath.data(), n);
    }
    if (n == 0 || n >= shortPath.size()) return {};
    shortPath.resize(n);
    if (shortPath.rfind(L"\\\\?\\", 0) == 0) shortPath.erase(0, 4);
    std::string ansi = ToMarkedAnsi(shortPath);
    return NeedsWidePath(ansi) ? std::string() : ansi;
}

std::string ReadWholeFile(const std::string& path, size_t maxBytes) {
    // The error code comes as an argument, so GetLastError has run before the strings built here
    // could change it.
    const auto failed = [&path](const char* what, DWORD code) {
        return std::string(what) + " \"" + path + "\". " + SysErrorMessage(code);
    };
    const TFileHandle file(OpenFileToRead(path));
    if (!file) throw EFOpenError(failed("Cannot open file", GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) throw EReadError(failed("Cannot read file", GetLastError()));
    // Tested before the buffer is made, so an oversized file costs no memory. As maxBytes is a
    // size_t, a size that passes also survives the cast below in a 32-bit process.
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        throw EFileTooLarge("Cannot read file \"" + path + "\". The file is too large");
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    // In pieces: one ReadFile of a huge block may be refused where smaller ones are not.
    constexpr DWORD kPiece = 16 << 20;
    size_t done = 0;
    while (done < data.size()) {
        // A file of 40 MiB is read as 16, 16 and 8 MiB. Bytes appended after the measuring are not
        // read.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(kPiece, data.size() - done));
        DWORD got = 0;
        if (!ReadFile(file.Get(), &data[done], want, &got, nullptr))
            throw EReadError(failed("Cannot read file", GetLastError()));
        if (got == 0) break;  // shorter now than when measured: what there is
        done += got;
    }
    data.resize(done);
    return data;
}

namespace {

// Reads the argument starting at or after pos; returns false when none is left.
bool NextParam(std::string_view cmd, size_t& pos, std::string& out) {
    while (pos < cmd.size() && static_cast<unsigned char>(cmd[pos]) <= ' ') ++pos;
    if (pos >= cmd.size()) return false;
    out.clear();
    bool quoted = false;
    // Neither '"' nor ' ' can be the trail byte of a Shift_JIS character, so bytes are safe here.
    while (pos < cmd.size() && (quoted || static_cast<unsigned char>(cmd[pos]) > ' ')) {
        // Quotes only switch the mode and are dropped, even inside a word: a"b c"d is the one
        // parameter ab cd. An unclosed quote runs to the end.
        if (cmd[pos] == '"')
            quoted = !quoted;
        else
            out += cmd[pos];
        ++pos;
    }
    // True also for an empty out: a bare "" counts as a parameter.
    return true;
}

// The result points into cmd, which must outlive it.
std::string_view SkipProgramName(std::string_view cmd) {
    size_t pos = 0;
    std::string ignored;
    NextParam(cmd, pos, ignored);
    return cmd.substr(pos);
}

std::string& CommandLineOverride() {
    static auto* text = new std::string;  // never destroyed
    return *text;
}

std::string_view CommandLine() {
    const std::string& o = CommandLineOverride();
    // Read wide: a folder that the code page cannot spell still names itself.
    static const std::string* const process = new std::string(ToMarkedAnsi(GetCommandLineW()));  // never destroyed
    return o.empty() ? std::string_view(*process) : std::string_view(o);
}

}  // namespace

int ParamCountOf(std::string_view commandLine) {
    size_t pos = 0;
    std::string arg;
    int n = 0;
    while (NextParam(commandLine, pos, arg)) ++n;
    return n;
}

// Counts from 1; an index below 1 or past the last parameter gives an empty string.
std::string ParamStrOf(std::string_view commandLine, int index) {
    size_t pos = 0;
    std::string arg;
    for (int n = 1; NextParam(commandLine, pos, arg); ++n)
        if (n == index) return arg;
    return {};
}

// The text must start with a program name, which ParamCount and ParamStr skip: "app x y" has two
// parameters. An empty text brings back the process's own command line. No lock guards the string,
// so set it while no other thread reads parameters.
void SetCommandLine(std::string commandLine) { CommandLineOverride() = std::move(commandLine); }

int ParamCount() { return ParamCountOf(SkipProgramName(CommandLine())); }

std::string ParamStr(int index) {
    if (index == 0) {
        char buf[MAX_PATH * 2];
        // Index 0 asks the system for the program's file, so SetCommandLine does not affect it. A
        // failed call returns 0 and gives an empty string.
        const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
        return std::string(buf, n);
    }
    return ParamStrOf(SkipProgramName(CommandLine()), index);
}

}  // namespace rtl

namespace rtl {

void RemoveCurrentDirectoryFromDllSearch() {
    SetDllDirectoryA("");
    // Where the system has it, also restrict the search to the program's and the
    // system's folders: some systems keep the current directory despite the call above.
    using SetDefaultDirs = BOOL(WINAPI*)(DWORD);
    // Looked up at run time: a direct import would keep the program from starting on a system
    // without this function.
    if (auto f = reinterpret_cast<SetDefaultDirs>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories"))))
        f(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

}  // namespace rtl
