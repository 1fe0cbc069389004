# 32-bit Windows with Debian's MinGW-w64 cross compiler. Nothing here runs
# 32-bit Windows programs (wine64 alone cannot), so it is built, not run.
set(VORNALIS_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
