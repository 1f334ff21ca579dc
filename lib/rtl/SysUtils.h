// Numbers, paths and the command line, with the rules our callers rely on.
// Paths are ANSI text; every search for "\" or ":" steps over double-byte characters.
#pragma once
#include <string>
#include <string_view>

namespace rtl {

std::string IntToStr(long long n);

// A 32-bit integer in decimal, after optional leading blanks and a sign;
// "$1F" and "0x1F" are taken as hexadecimal. Nothing may follow the digits.
// Throws EConvertError for anything else, the empty text and values outside 32 bits included.
int StrToInt(std::string_view text);
// As StrToInt, without throwing: false when the text is not a number.
bool TryStrToInt(std::string_view text, int& value);

// The path up to and including its last "\" or ":"; empty when it has none.
std::string ExtractFilePath(std::string_view path);
// As ExtractFilePath without the final "\", except after a ":" or a second "\" (d:\a.jpg gives d:\).
std::string ExtractFileDir(std::string_view path);
// The text from the last "." after the last "\" or ":", dot included; empty when none.
std::string ExtractFileExt(std::string_view path);
// The part after the last "\" or ":".
std::string ExtractFileName(std::string_view path);

// The process's current directory; a root keeps its backslash (d:\). A name
// that the code page cannot spell comes with its characters marked (ToMarkedAnsi).
std::string GetCurrentDir();

// True for an existing file that is not a directory.
bool FileExists(const std::string& path);
// True for an existing directory.
bool DirectoryExists(const std::string& path);
// Opens an existing file to read, shared with readers and writers; a path
// that the ANSI calls cannot name goes through the wide ones. The handle is
// INVALID_HANDLE_VALUE when the file cannot be opened.
void* OpenFileToRead(const std::string& path);
// The file's 8.3 short path, for callers that take ANSI names only; empty
// where the volume has none that the ANSI calls can name.
std::string ShortAnsiPath(const std::string& path);
// The whole of a file's bytes. A file longer than maxBytes is not read at all:
// EFileTooLarge. Throws EFOpenError when the file cannot be opened and
// EReadError when it cannot be read; the file is closed on every path.
std::string ReadWholeFile(const std::string& path, size_t maxBytes);

// The arguments of the command line: blanks and control characters separate them;
// a double-quoted stretch belongs to one argument and loses its quotes.
// ParamStr(0) is the running executable's full path.
int ParamCount();
std::string ParamStr(int index);
// Makes ParamCount and ParamStr(1..) read this command line instead of the
// process's own (the program name first, as the system gives it); for tests.
void SetCommandLine(std::string commandLine);
// The same rules applied to a given command line (arguments after the program name).
int ParamCountOf(std::string_view commandLine);
std::string ParamStrOf(std::string_view commandLine, int index);

}  // namespace rtl

namespace rtl {

// Takes the current directory out of the search for libraries loaded by bare
// name, for this process and the libraries it loads.
void RemoveCurrentDirectoryFromDllSearch();

}  // namespace rtl
