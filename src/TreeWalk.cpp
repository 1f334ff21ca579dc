#include "TreeWalk.h"

#include <windows.h>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "../lib/rtl/AnsiText.h"
#include "../lib/rtl/FileIdentity.h"
#include "../lib/rtl/Handles.h"
#include "../lib/rtl/Parallel.h"
#include "../lib/rtl/Sync.h"

// Each directory is read whole by one thread into a listing of its own; the
// walking thread reports the listings' entries in the order of a recursive
// walk, taking a directory to read itself whenever the next listing it needs
// is not ready. Directories waiting to be read are kept in that same order,
// so the one needed next is mostly read first.
namespace {

// Reading more directories at once gains little more: the system serializes much of it.
constexpr int kHelpers = 2;

struct Listing {
    struct Entry {
        std::string path;
        bool isDirectory;
        Listing* below;  // the directory's own listing; null when it is not entered
    };

    Listing(std::string text, Listing* parent, bool link)
        : text(std::move(text)), parent(parent), linksOnTheWay((parent ? parent->linksOnTheWay : 0) + (link ? 1 : 0)) {}

    // Which directory this is; made once, by whichever thread first needs it.
    const rtl::FileIdentity* Identity() {
        std::call_once(identityOnce, [this] {
            // The directory without its final "\" (a root keeps it) names it.
            std::string self = text;
            while (self.size() > 1 && self.back() == '\\' && self[self.size() - 2] != ':') self.pop_back();
            identityKnown = rtl::IdentityOf(self, identity);
        });
        return identityKnown ? &identity : nullptr;
    }

    const std::string text;  // the directory's path, ending in "\"
    Listing* const parent;
    const int linksOnTheWay;  // links among this directory and those above it

    // Written by the thread that reads the directory, read once `ready` is set.
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<Listing>> below;
    bool ready = false;  // under the walk's lock

private:
    std::once_flag identityOnce;
    bool identityKnown = false;
    rtl::FileIdentity identity;
};

class Walk {
public:
    Walk(const std::string& directory, const TreeWalkCalls& calls) : calls_(calls), root_(directory, nullptr, false) {
        waiting_.push_back(&root_);
    }

    void Run() {
        struct Helpers {
            Walk* walk;
            rtl::BackgroundBands bands;
            explicit Helpers(Walk* w) : walk(w), bands(kHelpers, &Walk::Help, w) {}
            ~Helpers() { walk->Finish(); }  // before the bands are waited for
        } helpers(this);
        Report(&root_);
        std::lock_guard<rtl::Lock> lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    static void Help(void* self, int) {
        auto* w = static_cast<Walk*>(self);
        while (Listing* l = w->NextToRead(true)) w->ReadAndHandOver(l);
    }

    // The next directory to read; when none waits, null at once or (for a
    // helper) once the walk is over.
    Listing* NextToRead(bool wait) {
        std::unique_lock<rtl::Lock> lock(mutex_);
        if (wait) changed_.Wait(lock, [this] { return finished_ || !waiting_.empty(); });
        if (finished_ || waiting_.empty()) return nullptr;
        Listing* l = waiting_.front();
        waiting_.pop_front();
        return l;
    }

    void ReadAndHandOver(Listing* l) {
        try {
            Read(*l);
        } catch (...) {
            std::lock_guard<rtl::Lock> lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
        {
            std::lock_guard<rtl::Lock> lock(mutex_);
            // The first directory below goes first, where a recursive walk would go next.
            // No room to queue them ends the walk like a failed read (this may run on a helper).
            try {
                for (auto it = l->below.rbegin(); it != l->below.rend(); ++it) waiting_.push_front(it->get());
            } catch (...) {
                if (!failure_) failure_ = std::current_exception();
            }
            l->ready = true;
        }
        changed_.WakeAll();
    }

    void Read(Listing& l) {
        // Read from its start, the directory text mostly ends where a character
        // does: then the names below need reading only from there on.
        const auto& lead = rtl::LeadByteTable();
        size_t i = 0;
        while (i < l.text.size()) i += lead[static_cast<unsigned char>(l.text[i])] ? 2 : 1;
        const size_t nameStart = i == l.text.size() ? i : 0;

        // The wide calls: they list every name, and past MAX_PATH too. A name
        // that the code page spells is kept in its ANSI form exactly.
        WIN32_FIND_DATAW fd;
        const rtl::TFindHandle search(FindFirstFileW(rtl::ToWidePath(l.text + "*.*").c_str(), &fd));
        if (!search) return;
        do {
            const wchar_t* n = fd.cFileName;
            if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
            const std::wstring_view name(n);
            std::string path;
            path.reserve(l.text.size() + name.size() * 2);
            path = l.text;
            rtl::AppendMarkedAnsi(name, path);
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                if (Wanted(path, nameStart)) l.entries.push_back({std::move(path), false, nullptr});
                continue;
            }
            const bool link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            Listing* below = nullptr;
            if (!AlreadyInside(l, path, link)) {
                l.below.push_back(std::make_unique<Listing>(path + "\\", &l, link));
                below = l.below.back().get();
            }
            l.entries.push_back({std::move(path), true, below});
        } while (FindNextFileW(search.Get(), &fd));
    }

    bool Wanted(const std::string& path, size_t nameStart) const {
        return calls_.mask ? calls_.mask->Matches(path, nameStart) : calls_.wanted(path, nameStart);
    }

    // Whether path, a directory found in l, is l or one of the directories above it.
    static bool AlreadyInside(Listing& l, const std::string& path, bool link) {
        // Only a link can lead back up: below none, no identity is needed.
        if (!link && l.linksOnTheWay == 0) return false;
        rtl::FileIdentity id;
        if (!rtl::IdentityOf(path, id)) return false;
        for (Listing* up = &l; up; up = up->parent)
            if (const rtl::FileIdentity* upId = up->Identity(); upId && *upId == id) return true;
        return false;
    }

    // Waits until l is read, reading others meanwhile.
    void AwaitListing(Listing* l) {
        for (;;) {
            {
                std::lock_guard<rtl::Lock> lock(mutex_);
                if (failure_) std::rethrow_exception(failure_);
                if (l->ready) return;
            }
            if (Listing* other = NextToRead(false)) {
                ReadAndHandOver(other);
                continue;
            }
            std::unique_lock<rtl::Lock> lock(mutex_);
            changed_.Wait(lock, [&] { return l->ready || !waiting_.empty(); });
        }
    }

    // The listings' entries in the order of a recursive walk.
    void Report(Listing* top) {
        struct Place {
            Listing* listing;
            size_t next;
        };
        std::vector<Place> stack{{top, 0}};
        AwaitListing(top);
        while (!stack.empty()) {
            Place& p = stack.back();
            if (p.next == p.listing->entries.size()) {
                p.listing->entries = {};  // every path has been handed on
                stack.pop_back();
                continue;
            }
            Listing::Entry& e = p.listing->entries[p.next++];
            if (!e.isDirectory) {
                calls_.file(std::move(e.path));
                continue;
            }
            Listing* below = e.below;
            calls_.directory(std::move(e.path));
            if (below) {
                AwaitListing(below);
                stack.push_back({below, 0});
            }
        }
    }

    void Finish() {
        {
            std::lock_guard<rtl::Lock> lock(mutex_);
            finished_ = true;
        }
        changed_.WakeAll();
    }

    const TreeWalkCalls& calls_;
    Listing root_;

    rtl::Lock mutex_;
    rtl::Condition changed_;
    std::deque<Listing*> waiting_;  // to be read, the next needed first
    bool finished_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void WalkTree(const std::string& directory, const TreeWalkCalls& calls) { Walk(directory, calls).Run(); }
