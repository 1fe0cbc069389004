# 32-bit Windows with Debian's MinGW-w64 cross compiler. Nothing here runs
# 32-bit Windows programs (wine64 alone cannot), so it is built, not run.
set(VORNALIS_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/x86-32-float.cmake)
set(CMAKE_C_FLAGS_INIT "${VORNALIS_X86_32_FLOAT_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VORNALIS_X86_32_FLOAT_FLAGS}")
