// Another program writing a picture's file over and over, as an editor saving
// it again and again: each round cuts the file short at some point and writes
// the rest back in small pieces, or writes it anew from its first byte. It
// opens the file as editors do, for writing and leaving others only to read.
//   file_rewriter TARGET SOURCE READY STOP
// SOURCE holds the bytes to write; READY (an event handle inherited) is set
// after the first round, STOP is waited for. The exit code is the count of
// rounds in which an open or a write failed.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<char> Load(const char* path) {
    std::vector<char> bytes;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size;
    DWORD got = 0;
    if (GetFileSizeEx(h, &size)) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        if (!ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
        bytes.resize(got);
    }
    CloseHandle(h);
    return bytes;
}

// One round: true when every call went through.
bool Rewrite(const char* target, const std::vector<char>& bytes, unsigned round) {
    constexpr size_t kPiece = 4096;
    const bool anew = round % 2 == 1;
    HANDLE h =
        CreateFileA(target, GENERIC_WRITE, FILE_SHARE_READ, nullptr, anew ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Cut points spread over the file, the start and the very end included.
    const size_t cut = anew ? 0 : round % 5 == 0 ? bytes.size() - 1 : (round * 7919u) % bytes.size();
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(cut);
    bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    for (size_t done = cut; ok && done < bytes.size(); done += kPiece) {
        const DWORD want = static_cast<DWORD>(bytes.size() - done < kPiece ? bytes.size() - done : kPiece);
        DWORD put = 0;
        ok = WriteFile(h, bytes.data() + done, want, &put, nullptr) && put == want;
    }
    CloseHandle(h);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 100;
    const std::vector<char> bytes = Load(argv[2]);
    if (bytes.empty()) return 101;
    const HANDLE ready = reinterpret_cast<HANDLE>(std::strtoul(argv[3], nullptr, 10));
    const HANDLE stop = reinterpret_cast<HANDLE>(std::strtoul(argv[4], nullptr, 10));
    int failed = 0;
    for (unsigned round = 0; WaitForSingleObject(stop, 0) == WAIT_TIMEOUT; ++round) {
        if (!Rewrite(argv[1], bytes, round)) ++failed;
        if (round == 0) SetEvent(ready);
    }
    return failed > 99 ? 99 : failed;
}
