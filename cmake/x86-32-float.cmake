# 32-bit x86 compilers default to the x87 unit, which keeps floats and doubles
# in 80-bit registers and rounds them whenever a value happens to be spilled.
# The switch geometry must come out bit for bit as on x86_64, so 32-bit builds
# do their floating point in SSE2 registers, at exactly the declared width.
set(VORNALIS_X86_32_FLOAT_FLAGS "-msse2 -mfpmath=sse")
