# 32-bit Windows with Debian's MinGW-w64 cross compiler. The cross checks
# build it and do not run it (they need no 32-bit wine);
# scripts/windows-gui-check runs the 32-bit program under Debian's wine32.
set(VORNALIS_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
