#pragma once

// Whether the test program runs under Wine rather than Windows itself: Wine's ntdll has a
// function of its own that tells its version.
#if defined(_WIN32)
#include <windows.h>

namespace zolm::support {

inline bool runningUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace zolm::support
#else
namespace zolm::support {

inline bool runningUnderWine() {
    return false;
}

}  // namespace zolm::support
#endif
