// Places where the system may refuse what the program asks for, named so that
// the tests can make it refuse on demand. In the program every call answers
// false; a test program links its own answers in place of Faults.cpp.
#pragma once

namespace rtl::faults {

enum class Site {
    Thread,      // making a thread
    DibSection,  // CreateDIBSection
};

// Whether the request at site now being made is to fail as the system's own would.
bool Fails(Site site);

}  // namespace rtl::faults
