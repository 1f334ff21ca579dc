// Failures made on demand inside this test program: an allocation, a thread or
// a bitmap of the system refused, as the system itself refuses them when memory
// or resources run out. Link the target test_faults to have them; the program
// itself is built without (its rtl::faults::Fails always answers false).
#pragma once
#include <cstddef>

namespace faults {

enum class Kind {
    Allocation,  // operator new
    Thread,      // a thread made by the libraries
    DibSection,  // CreateDIBSection
};

// The n-th request of kind from now on (1: the very next) fails, that one only.
void FailNth(Kind kind, long n);
// Every request of kind fails from now on.
void FailEvery(Kind kind);
// Only allocations of at least bytes count as requests of Kind::Allocation:
// the large blocks of a picture fail while the small ones of the program go through.
void CountAllocationsFrom(size_t bytes);
// How many requests of kind were refused since the last Disarm.
long Refused(Kind kind);
// Every request succeeds again; the counts start over.
void Disarm();

// Disarms at its end, however the test leaves the scope.
class Disarming {
public:
    Disarming() = default;
    ~Disarming() { Disarm(); }
    Disarming(const Disarming&) = delete;
    Disarming& operator=(const Disarming&) = delete;
};

}  // namespace faults
