# Shared part of the cross toolchains (toolchain-arm64.cmake,
# toolchain-i386.cmake): a Debian multiarch build, where the target's
# libraries live in /usr/lib/<triplet> beside the build machine's and the
# headers in /usr/include. The including file sets KAVREL_CROSS_TRIPLET (the
# compilers' prefix), KAVREL_CROSS_MULTIARCH (the library directory's name,
# which for i386 is not the compilers'), KAVREL_CROSS_PROCESSOR and, for a
# processor this machine cannot run, KAVREL_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${KAVREL_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${KAVREL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KAVREL_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KAVREL_CROSS_MULTIARCH})

# Only the target's own libraries and CMake packages; programs (python3,
# clang-format, javac) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${KAVREL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake /lib/x86_64-linux-gnu)

# pkg-config reads the target's .pc files only (and the architecture-free
# ones in /usr/share/pkgconfig, RapidJSON's).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${KAVREL_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Built programs run under qemu-user. Where the kernel already hands such
# binaries to qemu (binfmt_misc), they are started as they are, like the
# build machine's own; otherwise CTest and the tests that start the game put
# the emulator in front (the tests read KAVREL_TEST_EMULATOR).
# -DKAVREL_CROSS_FORCE_EMULATOR=ON takes the second way on a binfmt machine too.
if(KAVREL_CROSS_QEMU)
  set(binfmt /proc/sys/fs/binfmt_misc/${KAVREL_CROSS_QEMU})
  set(binfmt_on OFF)
  if(EXISTS ${binfmt})
    file(READ ${binfmt} binfmt_state)
    if(binfmt_state MATCHES "^enabled")
      set(binfmt_on ON)
    endif()
  endif()
  if(NOT binfmt_on OR KAVREL_CROSS_FORCE_EMULATOR)
    find_program(KAVREL_QEMU_PROGRAM ${KAVREL_CROSS_QEMU} REQUIRED)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVREL_QEMU_PROGRAM})
  endif()
endif()
