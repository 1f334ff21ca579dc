#include "StringList.h"

#include <process.h>
#include <windows.h>

#include <algorithm>
#include <exception>
#include <numeric>

#include "AnsiText.h"
#include "Exceptions.h"

namespace rtl {

void TStringList::CheckIndex(int index, bool allowEnd) const {
    if (index < 0 || index > Count() || (index == Count() && !allowEnd))
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index, false);
    return lines_[static_cast<size_t>(index)];
}

void TStringList::SetStrings(int index, std::string text) {
    CheckIndex(index, false);
    lines_[static_cast<size_t>(index)] = std::move(text);
}

int TStringList::Add(std::string text) {
    lines_.push_back(std::move(text));
    return Count() - 1;
}

void TStringList::Insert(int index, std::string text) {
    CheckIndex(index, true);
    lines_.insert(lines_.begin() + index, std::move(text));
}

void TStringList::Delete(int index) {
    CheckIndex(index, false);
    lines_.erase(lines_.begin() + index);
}

namespace {

// How many slices of at least minSlice items n items make, one per processor, at most eight.
size_t SliceCount(size_t n, size_t minSlice) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return std::max<size_t>(1, std::min<size_t>({si.dwNumberOfProcessors, 8, n / minSlice}));
}

// Runs work(slice, begin, end) over [0, n) cut in `slices` equal slices, each
// on a thread of its own (the calling one among them). An exception from a
// slice passes on once every slice has ended.
template <class Work>
void InSlices(size_t n, size_t slices, const Work& work) {
    if (slices < 2) {
        work(size_t{0}, size_t{0}, n);
        return;
    }
    struct Slice {
        const Work* work;
        size_t index, begin, end;
        std::exception_ptr error;
        static unsigned __stdcall Run(void* p) {
            auto* s = static_cast<Slice*>(p);
            try {
                (*s->work)(s->index, s->begin, s->end);
            } catch (...) {
                s->error = std::current_exception();
            }
            return 0;
        }
    };
    std::vector<Slice> all(slices);
    for (size_t t = 0; t < slices; ++t) all[t] = {&work, t, n * t / slices, n * (t + 1) / slices, nullptr};
    std::vector<HANDLE> started;
    for (size_t t = 1; t < slices; ++t) {
        const uintptr_t h = _beginthreadex(nullptr, 0, &Slice::Run, &all[t], 0, nullptr);
        if (h)
            started.push_back(reinterpret_cast<HANDLE>(h));
        else
            Slice::Run(&all[t]);  // no thread to be had: this one does it
    }
    Slice::Run(&all[0]);
    for (HANDLE h : started) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
    for (const Slice& s : all)
        if (s.error) std::rethrow_exception(s.error);
}

}  // namespace

void SortAnsiText(std::vector<std::string>& texts) {
    const size_t n = texts.size();
    if (n < 2) return;
    // All keys in one buffer: a heap block per key costs more than the key's
    // copy. They are made on this thread: the locale's key code, under Wine,
    // serialises threads on kana, so that more threads only make it slower.
    std::string buffer;
    size_t room = 0;
    for (const std::string& t : texts) room += t.size() * 4 + 16;
    buffer.reserve(room);
    std::vector<std::pair<size_t, size_t>> spans(n);  // each key's offset and length in buffer
    for (size_t i = 0; i < n; ++i) {
        const size_t at = buffer.size();
        spans[i] = {at, AppendAnsiSortKey(texts[i], buffer)};
    }
    std::vector<std::string_view> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = std::string_view(buffer).substr(spans[i].first, spans[i].second);

    // Runs sorted apart, then merged neighbour with neighbour: a stable merge
    // of stably sorted neighbouring runs gives exactly the order of one stable sort.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    const auto less = [&](size_t a, size_t b) { return keys[a] < keys[b]; };
    const auto at = [&](size_t i) { return order.begin() + static_cast<std::ptrdiff_t>(i); };
    const size_t runs = SliceCount(n, 8192);
    std::vector<size_t> bounds;
    for (size_t t = 0; t <= runs; ++t) bounds.push_back(n * t / runs);
    InSlices(n, runs, [&](size_t, size_t begin, size_t end) { std::stable_sort(at(begin), at(end), less); });
    while (bounds.size() > 2) {
        const size_t pairs = (bounds.size() - 1) / 2;
        InSlices(pairs, pairs, [&](size_t, size_t begin, size_t end) {
            for (size_t p = begin; p < end; ++p)
                std::inplace_merge(at(bounds[2 * p]), at(bounds[2 * p + 1]), at(bounds[2 * p + 2]), less);
        });
        std::vector<size_t> next;
        for (size_t i = 0; i < bounds.size(); i += 2) next.push_back(bounds[i]);
        if (next.back() != n) next.push_back(n);
        bounds.swap(next);
    }

    std::vector<std::string> sorted;
    sorted.reserve(n);
    for (size_t i : order) sorted.push_back(std::move(texts[i]));
    texts.swap(sorted);
}

void TStringList::Sort() { SortAnsiText(lines_); }

int TStringList::IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view line = lines_[i];
        const size_t eq = line.find('=');  // "=" is never the trail byte of a double-byte character
        if (eq != std::string_view::npos && AnsiCompareText(line.substr(0, eq), name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const {
    const int i = IndexOfName(name);
    if (i < 0) return {};
    const std::string& line = lines_[static_cast<size_t>(i)];
    return line.substr(line.find('=') + 1);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    if (i < 0) i = Add({});
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append(1, '=').append(value);
    lines_[static_cast<size_t>(i)] = std::move(line);
}

void TStringList::SetText(std::string_view text) {
    lines_.clear();
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines_.emplace_back(text.substr(start));
            break;
        }
        lines_.emplace_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

std::string TStringList::Text() const {
    size_t total = 0;
    for (const auto& l : lines_) total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines_) out.append(l).append("\r\n");
    return out;
}

namespace {

std::string FileError(const char* what, const std::string& fileName, DWORD code) {
    return std::string(what) + " \"" + fileName + "\". " + SysErrorMessage(code);
}

}  // namespace

void TStringList::LoadFromFile(const std::string& fileName) {
    HANDLE h = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw EFOpenError(FileError("Cannot open file", fileName, GetLastError()));
    std::string data;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart < 0x7fffffff;
    if (ok) {
        data.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = data.empty() || (ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) &&
                              got == data.size());
    }
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!ok) throw EReadError(FileError("Cannot read file", fileName, code));
    SetText(data);
}

void TStringList::SaveToFile(const std::string& fileName) const {
    // Windows refuses to replace a read-only file, Wine replaces it: refuse here
    // so that a file the user protected keeps its bytes on every system.
    const DWORD attr = GetFileAttributesA(fileName.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY) && !(attr & FILE_ATTRIBUTE_DIRECTORY))
        throw EFCreateError(FileError("Cannot create file", fileName, ERROR_ACCESS_DENIED));
    const std::string temp = fileName + ".new";
    HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw EFCreateError(FileError("Cannot create file", fileName, GetLastError()));
    const std::string text = Text();
    DWORD written = 0;
    bool ok = text.empty() || (WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                               written == text.size());
    ok = ok && FlushFileBuffers(h);
    DWORD code = GetLastError();
    CloseHandle(h);
    if (ok) {
        ok = MoveFileExA(temp.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        code = GetLastError();
    }
    if (!ok) {
        DeleteFileA(temp.c_str());
        throw EWriteError(FileError("Cannot write file", fileName, code));
    }
}

}  // namespace rtl
