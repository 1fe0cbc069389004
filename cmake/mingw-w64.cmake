# Shared by the MinGW-w64 toolchain files, which set VORNALIS_MINGW_TRIPLET
# (x86_64-w64-mingw32 or i686-w64-mingw32) before including this.
#
# The -posix compilers: the default -win32 thread model has no std::mutex or
# std::thread. The runtime (libgcc, libstdc++, winpthread) is linked in
# statically, so the .exe and .dll files run without any DLL of the compiler
# beside them (the portable parts' cross builds).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VORNALIS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORNALIS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORNALIS_MINGW_TRIPLET}-windres)

# Appended, so that a root given on the command line (a Qt built for the
# target, say) is searched as well.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VORNALIS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for Windows and the program built against it share one runtime instead,
# as DLLs beside the program (VORNALIS_MINGW_SHARED_RUNTIME, set by the
# *-shared-runtime toolchain files): with a copy of the runtime inside every
# DLL, each has its own heap, exception state and thread-local storage.
if(NOT VORNALIS_MINGW_SHARED_RUNTIME)
  set(_vornalis_static_runtime "-static-libgcc -static-libstdc++ -static")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "${_vornalis_static_runtime}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_vornalis_static_runtime}")
  set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_vornalis_static_runtime}")
  unset(_vornalis_static_runtime)
endif()
