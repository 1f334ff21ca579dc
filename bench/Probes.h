// What the benchmarks read of their own process: private bytes, their peak
// over a stretch of work, and the GDI objects in use.
#pragma once
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace bench {

// The process's private (committed) bytes. Wine leaves PrivateUsage 0 and
// counts the same bytes as PagefileUsage.
inline double PrivateMB() {
    PROCESS_MEMORY_COUNTERS_EX c{};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c);
    return static_cast<double>(c.PrivateUsage ? c.PrivateUsage : c.PagefileUsage) / (1024.0 * 1024.0);
}

// Polls the private bytes while alive and keeps the highest value seen.
class PeakWatch {
public:
    PeakWatch()
        : thread_([this] {
              while (!stop_) {
                  const double now = PrivateMB();
                  if (now > peak_) peak_ = now;
                  Sleep(0);
              }
          }) {}
    double Stop() {
        stop_ = true;
        thread_.join();
        return std::max(peak_.load(), PrivateMB());
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

// The GDI objects in use. Where the system does not count them (Wine), the
// count is taken as the handle slots that a burst of brushes cannot get.
inline long GdiObjects() {
    if (DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return static_cast<long>(n);
    std::vector<HBRUSH> probe;
    while (probe.size() < 200000) {
        HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
        if (!b) break;
        probe.push_back(b);
    }
    for (HBRUSH b : probe) DeleteObject(b);
    if (probe.size() >= 200000) return 0;     // no limit found: no count
    return -static_cast<long>(probe.size());  // fewer free slots: more objects in use
}

}  // namespace bench
