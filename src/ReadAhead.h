// The one thread that makes the main window's plug-in calls, one at a time,
// and the pictures it decodes on it ahead of the user: the neighbours of the
// entry shown, reduced and scaled to the size they will be shown at, so that
// a click on one only copies it to the screen.
#pragma once
#include <windows.h>

#include <atomic>
#include <deque>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "spi.h"

class TReadAhead {
public:
    // At most this many pictures are held read ahead.
    static constexpr size_t kMostPictures = 3;

    explicit TReadAhead(TSpiload& spi);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // Runs job on the decode thread before anything read ahead, stopping a
    // read-ahead in progress; returns once it has run, throwing what it threw.
    // Without a thread (none could be made) it runs here.
    template <typename F>
    void Run(F& job) {
        RunJob([](void* f) { (*static_cast<F*>(f))(); }, &job);
    }

    // Whether the calls have a thread of their own (else Run runs them where asked).
    bool Threaded() const { return thread_.joinable(); }

    // Decodes path on the thread as the window's current file (SetFile and
    // Decode for a panel of width x height) before anything read ahead, in
    // place of a show asked for before, which is stopped; returns at once with
    // the show's number, and posts message to window with it in wParam once
    // it is decoded. Only the latest show is posted. Needs the thread.
    unsigned Show(const std::string& path, int width, int height, HWND window, UINT message);
    // Whether show has been decoded and not yet collected, and then whether it
    // decoded (an exception on the thread is a decode that failed); an
    // outdated show is never ready.
    bool Collect(unsigned show, bool& decoded);
    // Waits until the latest show has been decoded.
    void WaitForShow();
    // Waits until the latest show is being decoded (or is decoded, or no longer asked for).
    void WaitUntilShowStarts();
    // Forgets the show asked for; returns once a decode of it has stopped,
    // so that the current file is the window's again.
    void CancelShow();

    // Reads paths ahead, nearest first, for a panel of width x height, in place
    // of any earlier wish; what is held may take budget bytes in all.
    void Prepare(std::vector<std::string> paths, int width, int height, size_t budget);
    // The picture of path read ahead for this panel, when its file has not
    // changed since: moved out into picture.
    bool Take(const std::string& path, int width, int height, TSpiPicture& picture);
    // Forgets what is read ahead and stops what is being read.
    void Drop();

    // Waits until nothing is being or waits to be read ahead.
    void WaitUntilIdle();
    // The pictures held, and the bytes of their pixels.
    size_t Count();
    size_t Bytes();

private:
    // A file's size and time of writing: a file read ahead and changed since is read again.
    struct Stamp {
        FILETIME written{};
        DWORD sizeHigh = 0, sizeLow = 0;
        bool operator==(const Stamp& o) const {
            return CompareFileTime(&written, &o.written) == 0 && sizeHigh == o.sizeHigh && sizeLow == o.sizeLow;
        }
    };
    static bool StampOf(const std::string& path, Stamp& stamp);
    struct Entry {
        std::string path;
        int width = 0, height = 0;
        Stamp stamp;
        TSpiPicture picture;
        size_t Bytes() const;
    };
    struct Wish {
        std::string path;
        int width, height;
        size_t budget;
    };

    struct ShowWish {
        std::string path;
        int width = 0, height = 0;
        HWND window = nullptr;
        UINT message = 0;
    };

    void RunJob(void (*job)(void*), void* context);
    // Decodes the show asked for (the lock held, let go meanwhile).
    void RunShow();
    void Loop();
    // Whether path is held for the panel (the lock held).
    bool Holds(const Wish& wish) const;
    // Keeps entry, putting out the oldest as the bounds need (the lock held).
    void Keep(Entry&& entry, size_t budget);
    static int WINAPI Progress(int done, int total, LONG stop);

    // The system's own lock and conditions: they hold no handle, where the
    // threads library makes one the first time the lock is contended.
    class TLock {
    public:
        explicit TLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
        ~TLock() { ReleaseSRWLockExclusive(&lock_); }
        TLock(const TLock&) = delete;
        TLock& operator=(const TLock&) = delete;

    private:
        SRWLOCK& lock_;
    };
    template <typename P>
    void Wait(CONDITION_VARIABLE& condition, P ready) {
        while (!ready()) SleepConditionVariableSRW(&condition, &lock_, INFINITE, 0);
    }

    TSpiload& spi_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT, done_ = CONDITION_VARIABLE_INIT;
    std::deque<Wish> wishes_;
    std::deque<Entry> held_;  // oldest first
    void (*job_)(void*) = nullptr;
    void* jobContext_ = nullptr;
    bool jobDone_ = false;
    std::exception_ptr jobError_;
    // The window's show: the latest asked for, whether it waits to run, the
    // one being decoded (0: none), the one decoded and not yet collected.
    ShowWish show_;
    unsigned shows_ = 0;
    bool showWaits_ = false;
    unsigned showRunning_ = 0, showDone_ = 0;
    bool showDecoded_ = false;
    std::atomic<bool> stopShow_{false};  // the plug-in is told to stop the show it decodes
    std::string reading_;                // the path being read ahead, or empty
    unsigned generation_ = 0;
    bool stopping_ = false;
    std::atomic<bool> stop_{false};  // the plug-in is told to stop what it decodes
    std::thread thread_;             // last: starts once the rest is set
};
