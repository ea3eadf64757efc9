# For building jni/ from the command line without Gradle: picks the NDK from
# ANDROID_NDK (or ANDROID_NDK_HOME, ANDROID_NDK_ROOT), sets the game's
# defaults and hands over to the NDK's own toolchain file. Gradle passes the
# NDK's toolchain itself and does not use this file.
#   cmake -S jni -B build-android-arm64 -DCMAKE_TOOLCHAIN_FILE=jni/cmake/android.toolchain.cmake \
#         -DANDROID_NDK=/path/to/ndk -DANDROID_ABI=arm64-v8a
cmake_minimum_required(VERSION 3.18)

set(kavrel_ndk "${ANDROID_NDK}")
foreach(variable ANDROID_NDK ANDROID_NDK_HOME ANDROID_NDK_ROOT)
  if(NOT kavrel_ndk AND DEFINED ENV{${variable}})
    set(kavrel_ndk "$ENV{${variable}}")
  endif()
endforeach()
if(NOT kavrel_ndk)
  message(FATAL_ERROR "No Android NDK: pass -DANDROID_NDK=<ndk dir> or set ANDROID_NDK_HOME (docs/PHONE_BUILD.md)")
endif()
set(kavrel_ndk_toolchain "${kavrel_ndk}/build/cmake/android.toolchain.cmake")
if(NOT EXISTS "${kavrel_ndk_toolchain}")
  message(FATAL_ERROR "${kavrel_ndk} is not an Android NDK: it has no build/cmake/android.toolchain.cmake")
endif()
# Passed on to try_compile projects, which read the toolchain file again.
set(ANDROID_NDK "${kavrel_ndk}" CACHE PATH "The Android NDK")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ANDROID_NDK)

set(kavrel_abis arm64-v8a armeabi-v7a x86_64)
if(NOT ANDROID_ABI)
  set(ANDROID_ABI arm64-v8a)
endif()
if(NOT ANDROID_ABI IN_LIST kavrel_abis)
  message(FATAL_ERROR "ANDROID_ABI ${ANDROID_ABI} is not one the game ships: ${kavrel_abis}")
endif()
# The same floor and C++ runtime as android/app/build.gradle.
if(NOT ANDROID_PLATFORM)
  set(ANDROID_PLATFORM android-23)
endif()
if(NOT ANDROID_STL)
  set(ANDROID_STL c++_shared)
endif()

include("${kavrel_ndk_toolchain}")
