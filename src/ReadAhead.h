// The threads that make the main window's plug-in calls and read its bitmap
// files, and the pictures decoded on them ahead of the user: the neighbours
// of the entry shown, reduced and scaled to the size they will be shown at,
// so that a click on one only copies it to the screen. A click's picture goes to a thread free
// for it, another one when a call that the user no longer waits for has not
// returned (a plug-in may hang): the window never waits for one without a
// bound, and a plug-in is never in two calls at once (see TSpiload).
#pragma once
#include <windows.h>

#include <atomic>
#include <deque>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Sync.h"
#include "spi.h"

class TReadAhead {
public:
    // At most this many pictures are held read ahead.
    static constexpr size_t kMostPictures = 3;
    // At most this many threads make the calls: as many calls may hang.
    static constexpr size_t kMostThreads = 5;
    // What the destructor waits for the threads to end.
    static constexpr DWORD kEndMs = 3000;

    explicit TReadAhead(TSpiload& spi);
    // Stops the threads and waits up to kEndMs for them. A plug-in call that
    // has not returned by then ends the process where it stands: its library
    // cannot be released under it, nor its thread waited for.
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // Whether the calls have threads of their own (else the window makes them itself).
    bool Threaded() const { return thread_.joinable(); }

    // Decodes path on a thread of its own (a bitmap file whole, as the form
    // layer reads it, any other as TSpiload::DecodeFile for a panel of width
    // x height) before anything read ahead, in place of a show asked for
    // before, which is told to stop; returns at once with the show's number,
    // and posts message to window with it in wParam once it is decoded. Only
    // the latest show is posted. Needs the thread.
    unsigned Show(const std::string& path, int width, int height, HWND window, UINT message);
    // Whether show has been decoded and not yet collected, and then whether it
    // decoded and its picture, moved out, or what the read of a bitmap file
    // threw (an exception in a plug-in's decode is a decode that failed); an
    // outdated show is never ready.
    bool Collect(unsigned show, bool& decoded, TSpiPicture& picture, std::exception_ptr& error);
    // Waits until the latest show has been decoded, at most timeoutMs: false
    // when it still runs then.
    bool WaitForShow(DWORD timeoutMs = INFINITE);
    // Waits until the latest show is being decoded (or is decoded, or no longer asked for).
    void WaitUntilShowStarts();
    // Forgets the show asked for, at once: a decode of it is told to stop and
    // its picture, when it comes, let go.
    void CancelShow();

    // Reads paths ahead, nearest first, for a panel of width x height, in place
    // of any earlier wish; what is held may take budget bytes in all. A bitmap
    // file is read whole before it is scaled: only one whose whole picture is
    // within budget is read ahead.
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

    // Decodes the show asked for (the lock held, let go meanwhile).
    void RunShow();
    // Each thread's: runs the shows asked for first, then reads ahead, one
    // thread at a time.
    void Loop();
    // Reads the next wish ahead (the lock held, let go meanwhile).
    void ReadNext();
    // Starts another thread when none waits for work (the lock held).
    void StartThread();
    // Starts another thread, within kMostThreads (the lock held).
    void MakeThread();
    // What a show's progress asks: whether it is outdated.
    struct ShowStop {
        const TReadAhead* self;
        unsigned show;
    };
    static int WINAPI ShowProgress(int done, int total, LONG stop);
    // Whether path is held for the panel (the lock held).
    bool Holds(const Wish& wish) const;
    // Keeps entry, putting out the oldest as the bounds need (the lock held).
    void Keep(Entry&& entry, size_t budget);
    static int WINAPI Progress(int done, int total, LONG stop);

    TSpiload& spi_;
    // The run-time library's: the system's slim lock and conditions, which hold
    // no handle, where the threads library makes one when first contended.
    rtl::Lock lock_;
    rtl::Condition wake_, done_;
    std::deque<Wish> wishes_;
    std::deque<Entry> held_;  // oldest first
    // The window's show: the latest asked for, whether it waits to run, the
    // latest being decoded (0: none), the one decoded and not yet collected
    // with its picture; how many are being decoded, latest or outdated.
    ShowWish show_;
    std::atomic<unsigned> shows_{0};
    bool showWaits_ = false;
    unsigned showRunning_ = 0, showDone_ = 0;
    bool showDecoded_ = false;
    TSpiPicture delivered_;
    std::exception_ptr deliveredError_;
    unsigned showsInFlight_ = 0;
    std::string reading_;  // the path being read ahead, or empty
    unsigned generation_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stop_{false};  // the plug-in is told to stop what it reads ahead
    // The threads after the first, how many of all have not ended, how many wait for work.
    std::vector<std::thread> moreThreads_;
    unsigned running_ = 0, idleThreads_ = 0;
    std::thread thread_;  // last: starts once the rest is set
};
