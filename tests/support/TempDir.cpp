/*
 * Gives a test its own scratch folder, deleted with the object, plus file, folder and environment
 * helpers over the ANSI Win32 calls. WriteFile first creates the parent folders through MakeDirs,
 * and RemoveTree recurses through ForEachEntry. A file that cannot be opened throws, while
 * failures in MakeDirs and RemoveTree go unreported.
 */
#include "TempDir.h"

#include <windows.h>

#include <stdexcept>

TempDir::TempDir() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    static unsigned counter = 0;
    for (;;) {
        // The process id keeps test programs running at once apart, the counter the objects within
        // one. A name left over from an earlier run just moves on to the next number.
        path_ = std::string(base) + "nvt" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
        if (CreateDirectoryA(path_.c_str(), nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create " + path_);
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

void MakeDirs(const std::string& path) {
    // Starts past the drive root: "C:\a\b" creates "C:\a" at 4 and "C:\a\b" at 6. Folders that
    // already exist make the call fail harmlessly.
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    const size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos) MakeDirs(path.substr(0, slash));
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
    DWORD n = 0;
    if (!bytes.empty()) ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
}

std::string ReadFile(const std::string& path) {
    // Sharing for writing lets a file be read while another handle still has it open for writing.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot read " + path + " (error " + std::to_string(GetLastError()) + ")");
    std::string out;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(h);
    return out;
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void ForEachEntry(const std::string& folder, const std::function<void(const std::string&, bool)>& visit) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = fd.cFileName;
        // Passing on "." or ".." would send RemoveTree round the same folder or up into its
        // parent.
        if (name != "." && name != "..") visit(name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

void RemoveTree(const std::string& path) {
    const DWORD attr = GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return;
    // A junction or directory link is not entered, so what it points to keeps its contents.
    if ((attr & FILE_ATTRIBUTE_DIRECTORY) && !(attr & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ForEachEntry(path, [&](const std::string& name, bool) { RemoveTree(path + "\\" + name); });
        // A read-only attribute would make the removal fail.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryA(path.c_str());
    } else {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // DeleteFileA refuses a directory link; RemoveDirectoryA then removes the link itself.
        if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
    }
}

std::string FromUnixPath(const std::string& unixPath) {
    // "/home/x" becomes "Z:\home\x".
    std::string p = "Z:" + unixPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string Env(const char* name) {
    char buf[32768];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    // An unset variable gives 0, and one too long for the buffer gives the size it needs; both
    // come back as an empty string.
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

std::string BuildFolder() {
    const std::string build = Env("NORVADEL_BUILD");
    if (build.empty()) throw std::runtime_error("NORVADEL_BUILD is not set (run the tests through ctest)");
    return FromUnixPath(build);
}
