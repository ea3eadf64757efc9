# 32-bit x86: 32-bit long and pointers, as on the phones' armeabi-v7a
# processors, and runs on this machine as it is. scripts/test-cross i386 uses it.
set(KAVREL_CROSS_TRIPLET i686-linux-gnu)
set(KAVREL_CROSS_MULTIARCH i386-linux-gnu)
set(KAVREL_CROSS_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
# Floating point in SSE registers, IEEE single and double as on every phone
# processor (and x86-64), not in the x87's 80-bit registers, whose excess
# precision would round some results differently; the Android x86 ABI
# assumes SSE too. The pixel scaler's vector types then have registers to go
# in, as on the other processors.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
