# 64-bit Arm (the phones' arm64-v8a processors) on Debian's cross compiler;
# the tests run under qemu-user. scripts/test-cross arm64 uses it.
set(KAVREL_CROSS_TRIPLET aarch64-linux-gnu)
set(KAVREL_CROSS_MULTIARCH aarch64-linux-gnu)
set(KAVREL_CROSS_PROCESSOR aarch64)
set(KAVREL_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
