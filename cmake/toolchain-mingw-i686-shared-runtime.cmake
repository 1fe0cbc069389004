# 32-bit Windows with the compiler's runtime as DLLs (libstdc++, libgcc,
# winpthread): Qt for 32-bit Windows and the program built against it.
set(VORNALIS_MINGW_SHARED_RUNTIME ON)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake)
