# The language level, default build type and warnings shared by the program's
# build and the cross builds in portable/.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

if(MSVC)
  add_compile_options(/W4)
else()
  add_compile_options(-Wall -Wextra -Wpedantic)
endif()

# 32-bit x86 compilers default to the x87 unit, which keeps floats and doubles
# in 80-bit registers and rounds them whenever a value happens to be spilled.
# The switch geometry must come out bit for bit as on x86_64, so 32-bit x86
# builds (cross or native, e.g. a 32-bit MinGW kit of Qt) do their floating
# point in SSE2 registers, at exactly the declared width. MSVC does so
# already.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI][3-6]86|x86|X86|x86_64|AMD64)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
