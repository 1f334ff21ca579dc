// Work on the rows of a large picture or the lines of a long list shared out
// among a few threads, for the moments when all of it must be done before the
// user sees anything. The call returns when every part is done; small jobs
// stay on the calling thread.
#pragma once
#include <algorithm>
#include <thread>
#include <vector>

namespace rtl {

// Calls part(from, to) over [0, count) in up to `most` bands, each of at least minBand.
template <class Part>
void ForEachBand(int count, int minBand, Part part, int most = 8) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int bands = std::max(1, std::min({most, cores, count / std::max(1, minBand)}));
    if (bands == 1) {
        part(0, count);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(bands - 1));
    const auto bound = [&](int i) { return static_cast<int>(static_cast<long long>(count) * i / bands); };
    for (int i = 1; i < bands; ++i) helpers.emplace_back([&part, from = bound(i), to = bound(i + 1)] { part(from, to); });
    part(0, bound(1));
    for (std::thread& t : helpers) t.join();
}

}  // namespace rtl
