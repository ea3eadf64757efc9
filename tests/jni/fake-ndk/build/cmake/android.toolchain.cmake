# Stands in for the NDK's toolchain file so jni/ can be configured here: the
# host compiler with the phone's predefined macro and the JDK's jni.h (the
# NDK's sysroot has its own), and the settings the wrapper passed on written
# down for the test to read.
set(ANDROID TRUE)
set(fake_flags "-D__ANDROID__")
foreach(dir $ENV{FAKE_NDK_JNI_INCLUDE})
  string(APPEND fake_flags " -isystem ${dir}")
endforeach()
set(CMAKE_C_FLAGS_INIT "${fake_flags}")
set(CMAKE_CXX_FLAGS_INIT "${fake_flags}")
file(WRITE "${CMAKE_BINARY_DIR}/fake-ndk-settings.txt"
  "ABI=${ANDROID_ABI}\nPLATFORM=${ANDROID_PLATFORM}\nSTL=${ANDROID_STL}\n")
