// The program's answer: the system is never overruled. Alone in its file, so
// that a test program that defines rtl::faults::Fails itself is linked without it.
#include "Faults.h"

namespace rtl::faults {

bool Fails(Site) { return false; }

}  // namespace rtl::faults
