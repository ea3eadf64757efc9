# 32-bit x86: 32-bit long and pointers, as on the phones' armeabi-v7a
# processors, and runs on this machine as it is. scripts/test-cross i386 uses it.
set(KAVREL_CROSS_TRIPLET i686-linux-gnu)
set(KAVREL_CROSS_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
