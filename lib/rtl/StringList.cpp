#include "StringList.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <new>

#include "AnsiText.h"
#include "Exceptions.h"
#include "Handles.h"
#include "Parallel.h"
#include "SysUtils.h"
#include "Sync.h"

namespace rtl {

namespace {

// The sort keys of many texts in one buffer (a heap block per key would cost
// more than making it), and the texts' order by them. Keys that arrive in
// batches are sorted batch by batch and the sorted runs merged as a binary
// counter adds, so that when the last batch is in, little sorting is left.
class SortedKeys {
public:
    void Add(std::string_view text) {
        const size_t at = buffer_.size();
        spans_.emplace_back(at, AppendAnsiSortKey(text, buffer_));
    }
    size_t Count() const { return spans_.size(); }

    // Sorts the keys added since the last call into a run of their own, then
    // merges the newest run with the one before while that one is no longer.
    void SortNew() {
        const size_t from = order_.size();
        if (from == spans_.size()) return;
        order_.resize(spans_.size());
        std::iota(order_.begin() + static_cast<std::ptrdiff_t>(from), order_.end(), from);
        std::stable_sort(order_.begin() + static_cast<std::ptrdiff_t>(from), order_.end(), Less());
        runs_.push_back(from);
        while (runs_.size() >= 2 && runs_.back() - runs_[runs_.size() - 2] <= order_.size() - runs_.back())
            MergeLastRuns();
    }

    // Every text's index, in the stable order of the keys.
    const std::vector<size_t>& Order() {
        SortNew();
        while (runs_.size() >= 2) MergeLastRuns();
        return order_;
    }

private:
    struct ByKey {
        const SortedKeys* keys;
        bool operator()(size_t a, size_t b) const { return keys->Key(a) < keys->Key(b); }
    };
    ByKey Less() const { return ByKey{this}; }
    std::string_view Key(size_t i) const { return std::string_view(buffer_).substr(spans_[i].first, spans_[i].second); }

    // Runs hold ascending indices in turn, so a merge that takes from the
    // earlier run first on equal keys keeps the order stable.
    void MergeLastRuns() {
        const auto begin = order_.begin() + static_cast<std::ptrdiff_t>(runs_[runs_.size() - 2]);
        const auto middle = order_.begin() + static_cast<std::ptrdiff_t>(runs_.back());
        scratch_.resize(static_cast<size_t>(order_.end() - begin));
        std::merge(begin, middle, middle, order_.end(), scratch_.begin(), Less());
        std::copy(scratch_.begin(), scratch_.end(), begin);
        runs_.pop_back();
    }

    std::string buffer_;
    std::vector<std::pair<size_t, size_t>> spans_;  // each key's offset and length
    std::vector<size_t> order_;                     // the sorted runs, one after the other
    std::vector<size_t> runs_;                      // where each run begins
    std::vector<size_t> scratch_;
};

// Puts texts in the given order of their indices.
void Reorder(std::vector<std::string>& texts, const std::vector<size_t>& order) {
    std::vector<std::string> sorted;
    sorted.reserve(texts.size());
    for (size_t i : order) sorted.push_back(std::move(texts[i]));
    texts.swap(sorted);
}

}  // namespace

void SortAnsiText(std::vector<std::string>& texts) {
    if (texts.size() < 2) return;
    SortedKeys keys;
    for (const std::string& t : texts) keys.Add(t);
    Reorder(texts, keys.Order());
}

// Keys made and sorted on one of the pool's threads from copies of the lines,
// handed over in batches.
class TStringList::BackgroundKeys {
public:
    BackgroundKeys() : band_(1, &Run, this) {}
    // Nobody wants the keys: the batches not yet keyed are dropped.
    ~BackgroundKeys() {
        {
            std::lock_guard<Lock> lock(mutex_);
            done_ = true;
            queue_.clear();
        }
        wake_.WakeOne();
    }

    void Push(std::string_view line) {
        batch_.Add(line);
        if (batch_.Count() >= kBatch) Hand();
    }

    // Waits for the keys of every line pushed; null when they could not be made.
    SortedKeys* Finish() {
        if (!finished_) {
            finished_ = true;
            try {
                Hand();
            } catch (const std::bad_alloc&) {
                complete_ = false;  // the last batch never reached the keys
            }
            {
                std::lock_guard<Lock> lock(mutex_);
                done_ = true;
            }
            wake_.WakeOne();
            try {
                band_.Wait();  // the band runs here if no thread has taken it
            } catch (...) {
                complete_ = false;  // Sort then makes the keys itself
            }
        }
        return complete_ ? &keys_ : nullptr;
    }

private:
    static constexpr size_t kBatch = 256;

    // Lines copied into one block a batch: a heap block per line, made on one
    // thread and freed on the other, would have both threads queue on the heap's lock.
    class Batch {
    public:
        void Add(std::string_view line) {
            if (text_.empty()) text_.reserve(kBatch * 64);
            text_.append(line);
            ends_.push_back(text_.size());
        }
        size_t Count() const { return ends_.size(); }
        std::string_view Line(size_t i) const {
            const size_t from = i == 0 ? 0 : ends_[i - 1];
            return std::string_view(text_).substr(from, ends_[i] - from);
        }

    private:
        std::string text_;
        std::vector<size_t> ends_;
    };

    void Hand() {
        if (batch_.Count() == 0) return;
        {
            std::lock_guard<Lock> lock(mutex_);
            if (!failed_) queue_.push_back(std::move(batch_));  // after a failure nobody keys them
        }
        batch_ = Batch{};
        wake_.WakeOne();
    }

    static void Run(void* self, int) { static_cast<BackgroundKeys*>(self)->KeyBatches(); }

    void KeyBatches() {
        for (;;) {
            std::vector<Batch> work;
            {
                std::unique_lock<Lock> lock(mutex_);
                wake_.Wait(lock, [this] { return done_ || !queue_.empty(); });
                if (queue_.empty()) return;  // done, and nothing left
                work.swap(queue_);
            }
            try {
                for (const Batch& batch : work) {
                    for (size_t i = 0; i < batch.Count(); ++i) keys_.Add(batch.Line(i));
                    keys_.SortNew();
                }
            } catch (...) {
                std::lock_guard<Lock> lock(mutex_);
                failed_ = true;
                queue_.clear();
                throw;  // to Finish
            }
        }
    }

    Batch batch_;  // the adding thread's alone
    bool finished_ = false;
    bool complete_ = true;
    Lock mutex_;
    Condition wake_;
    std::vector<Batch> queue_;
    bool done_ = false;
    bool failed_ = false;
    SortedKeys keys_;       // the band's alone until Finish
    BackgroundBands band_;  // last: it starts once the rest exists, and ends first
};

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
    DropKeys();
    lines_[static_cast<size_t>(index)] = std::move(text);
}

int TStringList::Add(std::string text) {
    lines_.push_back(std::move(text));
    if (keys_) keys_->Push(lines_.back());
    return Count() - 1;
}

void TStringList::Insert(int index, std::string text) {
    CheckIndex(index, true);
    DropKeys();
    lines_.insert(lines_.begin() + index, std::move(text));
}

void TStringList::Clear() {
    DropKeys();
    lines_.clear();
}

void TStringList::Delete(int index) {
    CheckIndex(index, false);
    DropKeys();
    lines_.erase(lines_.begin() + index);
}

TStringList::TStringList() = default;
TStringList::~TStringList() = default;
TStringList::TStringList(TStringList&&) noexcept = default;
TStringList& TStringList::operator=(TStringList&&) noexcept = default;

void TStringList::KeyInBackground() {
    DropKeys();
    try {
        keys_ = std::make_unique<BackgroundKeys>();
        for (const std::string& line : lines_) keys_->Push(line);
    } catch (const std::bad_alloc&) {
        keys_.reset();  // Sort makes the keys itself
    }
}

void TStringList::DropKeys() { keys_.reset(); }

std::vector<std::string> TStringList::TakeLines() {
    DropKeys();
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
}

void TStringList::Sort() {
    if (keys_) {
        const std::unique_ptr<BackgroundKeys> background = std::move(keys_);
        SortedKeys* keys = background->Finish();
        if (keys && keys->Count() == lines_.size()) {
            Reorder(lines_, keys->Order());
            return;
        }
    }
    SortAnsiText(lines_);
}

int TStringList::IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view line = lines_[i];
        const size_t eq = line.find('=');  // "=" is never the trail byte of a double-byte character
        if (eq != std::string_view::npos && AnsiCompareText(line.substr(0, eq), name) == 0) return static_cast<int>(i);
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
    DropKeys();
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append(1, '=').append(value);
    lines_[static_cast<size_t>(i)] = std::move(line);
}

void TStringList::SetText(std::string_view text) {
    // Made aside, so that a text too big for the memory leaves the list as it was.
    std::vector<std::string> lines;
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    DropKeys();
    lines_.swap(lines);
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

void TStringList::LoadFromFile(const std::string& fileName, size_t maxBytes) {
    SetText(ReadWholeFile(fileName, std::min(maxBytes, std::string().max_size())));
}

void TStringList::SaveToFile(const std::string& fileName) const {
    // Windows refuses to replace a read-only file, Wine replaces it: refuse here
    // so that a file the user protected keeps its bytes on every system.
    const DWORD attr = GetFileAttributesA(fileName.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY) && !(attr & FILE_ATTRIBUTE_DIRECTORY))
        throw EFCreateError(FileError("Cannot create file", fileName, ERROR_ACCESS_DENIED));
    // Everything that needs memory first: no file is made for a text that cannot be.
    const std::string temp = fileName + ".new";
    const std::string text = Text();
    TFileHandle file(
        CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw EFCreateError(FileError("Cannot create file", fileName, GetLastError()));
    DWORD written = 0;
    bool ok = text.empty() || (WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                               written == text.size());
    ok = ok && FlushFileBuffers(file.Get());
    DWORD code = GetLastError();
    file.Reset();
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
