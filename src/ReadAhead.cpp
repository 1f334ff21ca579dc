#include "ReadAhead.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "../lib/forms/Bitmap.h"
#include "../lib/forms/Fit.h"
#include "../lib/forms/Resample.h"
#include "../lib/rtl/Faults.h"
#include "../lib/rtl/Handles.h"
#include "../lib/rtl/SysUtils.h"

namespace {

// The picture scaled as the picture control would scale it for the panel,
// done here rather than at the click; left as it is without memory for it.
void ScaleForPanel(TSpiPicture& picture, int panelWidth, int panelHeight) {
    const SIZE fitted = forms::FitInto(picture.width, picture.height, panelWidth, panelHeight);
    const int w = fitted.cx, h = fitted.cy;
    forms::TBitmap& from = *picture.bitmap;
    if ((w == picture.width && h == picture.height) || w <= 0 || h <= 0 || w > from.Width() || h > from.Height() ||
        (w == from.Width() && h == from.Height()))
        return;
    try {
        forms::TBitmap to;
        to.SetSize(w, h);
        forms::ResampleArea(from.Pixels(), from.Width(), from.Height(), to.MutablePixels(), w, h);
        from = to;
    } catch (const std::exception&) {
    }
}

// Whether path names a bitmap file, which the form layer reads rather than a
// plug-in; asked where nothing may throw, so it allocates nothing. A dot is
// never the second byte of a double-byte character, nor a letter after it a first.
bool BitmapFile(const std::string& path) {
    constexpr char kExtension[] = ".bmp";
    if (path.size() < 4) return false;
    const char* end = path.data() + path.size() - 4;
    for (int k = 0; k < 4; ++k) {
        const char c = end[k];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kExtension[k]) return false;
    }
    return true;
}

// A bitmap file read whole into out, throwing as the form layer does when it cannot be.
void ReadBitmapFile(const std::string& path, TSpiPicture& out) {
    auto bitmap = std::make_unique<forms::TBitmap>();
    bitmap->LoadFromFile(path);
    out.width = bitmap->Width();
    out.height = bitmap->Height();
    out.bitmap = std::move(bitmap);
}

// The bytes of a bitmap file's picture at 32 bits, as its header gives its
// sides; 0 when it gives none.
unsigned long long BitmapBytes(const std::string& path) {
    const rtl::TFileHandle file(rtl::OpenFileToRead(path));
    unsigned char head[26] = {};
    DWORD got = 0;
    if (!file || !ReadFile(file.Get(), head, sizeof head, &got, nullptr) || got != sizeof head || head[0] != 'B' ||
        head[1] != 'M')
        return 0;
    DWORD headerSize;
    std::memcpy(&headerSize, head + 14, 4);
    long long width, height;
    if (headerSize == 12) {  // the old header: 16-bit sides
        WORD w, h;
        std::memcpy(&w, head + 18, 2);
        std::memcpy(&h, head + 20, 2);
        width = w, height = h;
    } else {
        LONG w, h;
        std::memcpy(&w, head + 18, 4);
        std::memcpy(&h, head + 22, 4);
        width = w, height = h < 0 ? -static_cast<long long>(h) : h;
    }
    return width > 0 && height > 0 ? static_cast<unsigned long long>(width * height) * 4 : 0;
}

// A bitmap file read ahead: read whole before it is scaled, only one whose
// whole picture is within budget, the most that what is read ahead may hold.
bool ReadBitmapAhead(const std::string& path, size_t budget, TSpiPicture& out) {
    const unsigned long long bytes = BitmapBytes(path);
    if (bytes == 0 || bytes > budget) return false;
    ReadBitmapFile(path, out);
    return true;
}

}  // namespace

TReadAhead::TReadAhead(TSpiload& spi) : spi_(spi) {
    // Without a thread every call is made where it is asked for, and nothing is read ahead.
    if (rtl::faults::Fails(rtl::faults::Site::Thread)) return;
    try {
        moreThreads_.reserve(kMostThreads - 1);
        running_ = idleThreads_ = 1;
        thread_ = std::thread([this] { Loop(); });
    } catch (const std::exception&) {
        running_ = idleThreads_ = 0;
        return;
    }
    // A second from the start: one shows while the other reads ahead.
    std::unique_lock<rtl::Lock> lock(lock_);
    MakeThread();
}

TReadAhead::~TReadAhead() {
    if (!thread_.joinable()) return;
    bool ended;
    {
        std::unique_lock<rtl::Lock> lock(lock_);
        stopping_ = true;
        stop_ = true;
        wake_.WakeAll();
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            ended = running_ == 0;
            const ULONGLONG waited = GetTickCount64() - start;
            if (ended || waited >= kEndMs) break;
            done_.WaitOnce(lock, static_cast<DWORD>(kEndMs - waited));
        }
    }
    // Settings and the rest were saved before: nothing is lost but the call.
    if (!ended) TerminateProcess(GetCurrentProcess(), 0);
    thread_.join();
    for (std::thread& t : moreThreads_) t.join();
}

int WINAPI TReadAhead::Progress(int, int, LONG stop) {
    return reinterpret_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

int WINAPI TReadAhead::ShowProgress(int, int, LONG stop) {
    const auto* s = reinterpret_cast<const ShowStop*>(stop);
    return s->self->stopping_ || s->self->shows_ != s->show ? 1 : 0;
}

void TReadAhead::StartThread() {
    if (idleThreads_ == 0) MakeThread();
}

void TReadAhead::MakeThread() {
    if (moreThreads_.size() + 1 >= kMostThreads || stopping_) return;
    if (rtl::faults::Fails(rtl::faults::Site::Thread)) return;
    try {
        moreThreads_.emplace_back([this] { Loop(); });  // room reserved: only the thread can fail
        ++running_;
        ++idleThreads_;  // counted as waiting from now: the next work needs no other
    } catch (const std::exception&) {
        // No thread: the work waits for one that is busy now.
    }
}

bool TReadAhead::StampOf(const std::string& path, Stamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    stamp.written = data.ftLastWriteTime;
    stamp.sizeHigh = data.nFileSizeHigh;
    stamp.sizeLow = data.nFileSizeLow;
    return true;
}

size_t TReadAhead::Entry::Bytes() const {
    return picture.bitmap ? static_cast<size_t>(picture.bitmap->Width()) * picture.bitmap->Height() * 4 : 0;
}

unsigned TReadAhead::Show(const std::string& path, int width, int height, HWND window, UINT message) {
    if (!Threaded()) return 0;
    ShowWish wish{path, width, height, window, message};  // copied before anything changes
    TSpiPicture gone;                                     // let go of outside the lock
    unsigned show;
    {
        std::unique_lock<rtl::Lock> lock(lock_);
        std::swap(show_, wish);
        show = shows_ + 1 ? shows_ + 1 : 1;  // 0 is no show; what is being decoded is outdated now
        shows_ = show;
        showWaits_ = true;
        showDone_ = 0;
        std::swap(gone, delivered_);
        deliveredError_ = nullptr;
        if (!reading_.empty()) stop_ = true;  // what is read ahead now waits
        StartThread();
    }
    wake_.WakeAll();
    return show;
}

bool TReadAhead::Collect(unsigned show, bool& decoded, TSpiPicture& picture, std::exception_ptr& error) {
    std::unique_lock<rtl::Lock> lock(lock_);
    if (show == 0 || show != showDone_ || show != shows_) return false;
    showDone_ = 0;
    decoded = showDecoded_;
    std::swap(picture, delivered_);
    error = std::exchange(deliveredError_, nullptr);
    return true;
}

bool TReadAhead::WaitForShow(DWORD timeoutMs) {
    std::unique_lock<rtl::Lock> lock(lock_);
    const ULONGLONG start = GetTickCount64();
    while (showWaits_ || showRunning_) {
        const ULONGLONG waited = GetTickCount64() - start;
        if (timeoutMs != INFINITE && waited >= timeoutMs) return false;
        done_.WaitOnce(lock, timeoutMs == INFINITE ? INFINITE : static_cast<DWORD>(timeoutMs - waited));
    }
    return true;
}

void TReadAhead::WaitUntilShowStarts() {
    std::unique_lock<rtl::Lock> lock(lock_);
    done_.Wait(lock, [this] { return !showWaits_; });
}

void TReadAhead::CancelShow() {
    TSpiPicture gone;  // let go of outside the lock
    {
        std::unique_lock<rtl::Lock> lock(lock_);
        shows_ = shows_ + 1 ? shows_ + 1 : 1;  // what is being decoded is outdated
        showWaits_ = false;
        showRunning_ = 0;
        showDone_ = 0;
        std::swap(gone, delivered_);
        deliveredError_ = nullptr;
    }
    wake_.WakeAll();  // the reading ahead goes on
    done_.WakeAll();
}

void TReadAhead::RunShow() {
    ShowWish wish;
    std::swap(wish, show_);
    const ShowStop stop{this, shows_};
    showWaits_ = false;
    showRunning_ = stop.show;
    ++showsInFlight_;
    done_.WakeAll();
    lock_.unlock();
    TSpiPicture picture;
    bool decoded = false;
    std::exception_ptr error;  // a bitmap file's: the window's thread says what went wrong
    if (BitmapFile(wish.path)) {
        try {
            ReadBitmapFile(wish.path, picture);
            decoded = true;
        } catch (...) {
            error = std::current_exception();
        }
    } else {
        try {
            decoded = spi_.DecodeFile(wish.path.c_str(), wish.width, wish.height, picture,
                                      reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&ShowProgress)),
                                      reinterpret_cast<LONG>(&stop));
        } catch (...) {
            decoded = false;  // whatever went wrong on the way, the picture is not there to show
        }
    }
    lock_.lock();
    if (showRunning_ == stop.show) showRunning_ = 0;
    --showsInFlight_;
    // Posted under the lock: once a newer show is asked for, or the show
    // cancelled, or the thread stopping, this one is not posted at all.
    if (stop.show == shows_ && !stopping_) {
        showDone_ = stop.show;
        showDecoded_ = decoded;
        std::swap(delivered_, picture);
        deliveredError_ = error;
        PostMessageW(wish.window, wish.message, stop.show, 0);
    }
    done_.WakeAll();
    wake_.WakeAll();  // the reading ahead waited for the show
    // An outdated picture goes outside the lock.
    lock_.unlock();
    picture = TSpiPicture{};
    lock_.lock();
}

void TReadAhead::Prepare(std::vector<std::string> paths, int width, int height, size_t budget) {
    if (!thread_.joinable()) return;
    {
        std::unique_lock<rtl::Lock> lock(lock_);
        wishes_.clear();
        bool stillWanted = false;
        for (std::string& path : paths) {
            stillWanted = stillWanted || path == reading_;
            wishes_.push_back(Wish{std::move(path), width, height, budget});
        }
        if (!reading_.empty() && !stillWanted) stop_ = true;
    }
    wake_.WakeAll();
}

bool TReadAhead::Holds(const Wish& wish) const {
    return std::any_of(held_.begin(), held_.end(), [&](const Entry& e) {
        return e.path == wish.path && e.width == wish.width && e.height == wish.height;
    });
}

bool TReadAhead::Take(const std::string& path, int width, int height, TSpiPicture& picture) {
    std::unique_lock<rtl::Lock> lock(lock_);
    const auto at = std::find_if(held_.begin(), held_.end(), [&](const Entry& e) {
        return e.path == path && e.width == width && e.height == height;
    });
    if (at == held_.end()) return false;
    Stamp now;
    const bool unchanged = StampOf(path, now) && now == at->stamp;
    if (unchanged) picture = std::move(at->picture);
    held_.erase(at);
    return unchanged;
}

void TReadAhead::Drop() {
    std::deque<Entry> gone;  // let go of outside the lock
    {
        std::unique_lock<rtl::Lock> lock(lock_);
        ++generation_;
        wishes_.clear();
        gone.swap(held_);
        if (!reading_.empty()) stop_ = true;
    }
    done_.WakeAll();
}

void TReadAhead::Keep(Entry&& entry, size_t budget) {
    const size_t bytes = entry.Bytes();
    if (bytes > budget) return;
    size_t total = bytes;
    for (const Entry& e : held_) total += e.Bytes();
    while (!held_.empty() && (held_.size() >= kMostPictures || total > budget)) {
        total -= held_.front().Bytes();
        held_.pop_front();
    }
    held_.push_back(std::move(entry));
}

void TReadAhead::WaitUntilIdle() {
    std::unique_lock<rtl::Lock> lock(lock_);
    done_.Wait(lock, [this] {
        return !thread_.joinable() || (wishes_.empty() && reading_.empty() && !showWaits_ && showsInFlight_ == 0);
    });
}

size_t TReadAhead::Count() {
    std::unique_lock<rtl::Lock> lock(lock_);
    return held_.size();
}

size_t TReadAhead::Bytes() {
    std::unique_lock<rtl::Lock> lock(lock_);
    size_t total = 0;
    for (const Entry& e : held_) total += e.Bytes();
    return total;
}

void TReadAhead::Loop() {
    std::unique_lock<rtl::Lock> lock(lock_);
    for (;;) {
        // Nothing is read ahead while the latest show waits or is decoded
        // (the memory and the processor are the show's), nor on two threads.
        wake_.Wait(lock, [this] {
            return stopping_ || showWaits_ || (!wishes_.empty() && !showRunning_ && reading_.empty());
        });
        if (stopping_) break;
        --idleThreads_;
        if (showWaits_) {
            RunShow();
        } else {
            ReadNext();
        }
        ++idleThreads_;
    }
    --running_;
    done_.WakeAll();
}

void TReadAhead::ReadNext() {
    // Nothing here may throw while the lock is held: the path moves, it is not copied.
    Wish wish = std::move(wishes_.front());
    wishes_.pop_front();
    if (Holds(wish)) {
        done_.WakeAll();
        return;
    }
    const unsigned generation = generation_;
    reading_.swap(wish.path);
    stop_ = false;
    lock_.unlock();
    // A picture that cannot be read ahead is not held: a click then
    // decodes it as it would have anyway.
    Entry entry;
    entry.width = wish.width;
    entry.height = wish.height;
    bool read = false;
    try {
        read = StampOf(reading_, entry.stamp) &&
               (BitmapFile(reading_) ? ReadBitmapAhead(reading_, wish.budget, entry.picture)
                                     : spi_.DecodeReduced(reading_.c_str(), wish.width, wish.height, entry.picture,
                                                          reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&Progress)),
                                                          reinterpret_cast<LONG>(&stop_)));
    } catch (const std::exception&) {
        read = false;
    }
    if (read) ScaleForPanel(entry.picture, wish.width, wish.height);
    lock_.lock();
    entry.path.swap(reading_);
    reading_.clear();
    if (read && generation == generation_ && !stopping_) {
        try {
            Keep(std::move(entry), wish.budget);
        } catch (const std::exception&) {
        }
    }
    done_.WakeAll();
    // What was not kept goes outside the lock.
    lock_.unlock();
    entry = Entry{};
    lock_.lock();
}
