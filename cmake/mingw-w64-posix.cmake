# Cross-building the Windows executable with Debian's MinGW-w64 (GCC with POSIX threads):
#   cmake --preset windows && cmake --build --preset windows
# One static zolm-configurator.exe: libgcc, libstdc++ and winpthread are linked in, so the
# program needs no DLL beside it (only the system's own: kernel32, ws2_32, msvcrt, ...).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers come from the MinGW tree only; the host's /usr/include is never searched
# (the Boost headers are brought in on their own, see cmake/windows-boost.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The programs built here run under Wine on this machine (the tests).
find_program(ZOLM_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZOLM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOLM_WINE})
endif()
