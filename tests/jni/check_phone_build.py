#!/usr/bin/env python3
"""The phone build's CMake project without an NDK: it refuses to configure
where it cannot build, and with a stand-in NDK and stand-in dependencies it
configures, picks the phone's sources and compiles each of them (syntax and
types) with the phone's predefined macro against the desktop's SDL headers.

usage: check_phone_build.py SOURCE_DIR WORK_DIR CMAKE JNI_INCLUDE_DIRS"""
import json
import re
import os
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

src, work, cmake = sys.argv[1], sys.argv[2], sys.argv[3]
# The NDK's sysroot has jni.h; the stand-in takes the JDK's.
jni_includes = sys.argv[4] if len(sys.argv) > 4 else ""
here = os.path.join(src, "tests", "jni")
jni = os.path.join(src, "jni")
wrapper = os.path.join(jni, "cmake", "android.toolchain.cmake")
fake_ndk = os.path.join(here, "fake-ndk")
fake_deps = os.path.join(here, "fake-deps")
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def configure(name, args, env_extra=None):
    build = os.path.join(work, name)
    shutil.rmtree(build, ignore_errors=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("ANDROID_NDK")}
    env["FAKE_NDK_JNI_INCLUDE"] = jni_includes
    env.update(env_extra or {})
    run = subprocess.run([cmake, "-S", jni, "-B", build] + args, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return build, run.returncode, run.stdout


# Each of these must stop at configure time with its own message.
empty_deps = os.path.join(work, "empty-deps")
os.makedirs(empty_deps, exist_ok=True)
refusals = [
    ("desktop", [], None, "needs the Android NDK's toolchain"),
    ("no-ndk", ["-DCMAKE_TOOLCHAIN_FILE=" + wrapper], None, "No Android NDK"),
    ("not-an-ndk", ["-DCMAKE_TOOLCHAIN_FILE=" + wrapper, "-DANDROID_NDK=" + work], None,
     "is not an Android NDK"),
    ("wrong-abi", ["-DCMAKE_TOOLCHAIN_FILE=" + wrapper, "-DANDROID_ABI=mips"], {"ANDROID_NDK_HOME": fake_ndk},
     "is not one the game ships"),
    ("no-deps", ["-DCMAKE_TOOLCHAIN_FILE=" + wrapper, "-DKAVREL_DEPS_DIR=" + empty_deps],
     {"ANDROID_NDK_HOME": fake_ndk}, "run jni/fetch-deps first"),
]
for name, args, env, expected in refusals:
    _, code, out = configure(name, args, env)
    check(code != 0, "%s: configured although it must not" % name)
    # CMake wraps long messages
    check(expected in " ".join(out.split()), "%s: no %r in:\n%s" % (name, expected, out))

# Every shipped ABI configures; the wrapper fills in the game's defaults.
for abi in ("arm64-v8a", "armeabi-v7a", "x86_64"):
    build, code, out = configure("abi-" + abi, ["-DCMAKE_TOOLCHAIN_FILE=" + wrapper, "-DANDROID_ABI=" + abi,
                                                "-DANDROID_NDK=" + fake_ndk, "-DKAVREL_DEPS_DIR=" + fake_deps])
    check(code == 0, "%s: configure failed:\n%s" % (abi, out))
    if code != 0:
        continue
    settings = open(os.path.join(build, "fake-ndk-settings.txt")).read()
    check("ABI=%s\n" % abi in settings, "%s: the NDK was given %s" % (abi, settings))
    check("PLATFORM=android-23\n" in settings and "STL=c++_shared\n" in settings,
          "%s: the NDK was not given the game's defaults: %s" % (abi, settings))

build = os.path.join(work, "abi-arm64-v8a")
commands = json.load(open(os.path.join(build, "compile_commands.json"))) if not failures else []
files = sorted(os.path.relpath(c["file"], src) for c in commands)
if commands:
    for needed in ("Classes/GameApplication.cpp", "platform/jni/JniHostBridge.cpp", "platform/jni/JniSocialNetwork.cpp",
                   "platform/jni/JniGameServices.cpp", "platform/HostBridge.cpp",
                   "engine/backend/sdl/SdlHost.cpp", "engine/backend/curl/CurlHttpTransport.cpp",
                   "engine/runtime/Director.cpp", "engine/runtime/FrameLoop.cpp", "engine/backend/sdl/SdlPhoneEntry.cpp",
                   "jni/src/PhoneMain.cpp", "jni/src/PhoneApp.cpp"):
        check(needed in files, "the phone library does not compile " + needed)
    for f in files:
        check(not f.startswith("app/"), "the phone library compiles the desktop's " + f)
        check(not os.path.basename(f).startswith("Desktop"), "the phone library compiles " + f)
        check(os.path.basename(f) not in ("BrowserSignIn.cpp", "LoopbackListener.cpp", "TokenFile.cpp", "UrlOpener.cpp",
                                          "HttpText.cpp"),
              "the phone library compiles the desktop plugins' " + f)
        check(not f.startswith("tests/") and not f.startswith("tools/"), "the phone library compiles " + f)
    ours = set(os.path.relpath(p, src) for d in ("Classes", "engine", "solver", "jni/src")
               for root, _, names in os.walk(os.path.join(src, d)) for p in
               (os.path.join(root, n) for n in names) if p.endswith(".cpp"))
    check(ours <= set(files), "the phone library leaves out " + ", ".join(sorted(ours - set(files))))

    # Libraries the phone build does not have (the desktop's, the server's,
    # the tests'); the desktop's /usr/include would hide them from the
    # syntax check below.
    desktop_only = re.compile(r'#\s*include\s*[<"](httplib\.h|sodium\.h|sodium/|sqlite3\.h|libpq-fe\.h|gtest/|gmock/|'
                              r'benchmark/|X11/|wayland-)')
    for f in files:
        for number, line in enumerate(open(os.path.join(src, f), encoding="utf-8", errors="replace"), 1):
            if desktop_only.search(line):
                check(False, "%s:%d includes what the phone does not have: %s" % (f, number, line.strip()))

    def syntax(entry):
        args = shlex.split(entry["command"])
        # -o <object> goes; the rest (flags, defines, includes) stays
        if "-o" in args:
            i = args.index("-o")
            del args[i:i + 2]
        run = subprocess.run(args + ["-fsyntax-only"], cwd=entry["directory"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return entry["file"], run.returncode, run.stdout

    for c in commands:
        check("-D__ANDROID__" in c["command"], "not compiled as the phone: " + c["file"])
        check("-Werror" in c["command"], "warnings are not errors for " + c["file"])
        check('KAVREL_APP_ID=\\"com.kavrel.game2048\\"' in c["command"], "no application id for " + c["file"])
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for name, code, out in pool.map(syntax, commands):
            check(code == 0, "%s does not compile for the phone:\n%s" % (name, out))

# One application id everywhere: Gradle's, the native library's and the
# package id the game sends with feedback.
gradle = open(os.path.join(src, "android", "app", "build.gradle")).read()
app_config = open(os.path.join(src, "platform", "AppConfig.cpp")).read()
jni_cmake = open(os.path.join(jni, "CMakeLists.txt")).read()
ids = {
    "android/app/build.gradle applicationId": re.search(r'applicationId\s+"([^"]+)"', gradle),
    "android/app/build.gradle namespace": re.search(r'namespace\s+"([^"]+)"', gradle),
    "platform/AppConfig.cpp": re.search(r'kDefaultPackageId\s*=\s*"([^"]+)"', app_config),
    "jni/CMakeLists.txt": re.search(r"set\(KAVREL_APP_ID\s+([^)\s]+)\)", jni_cmake),
}
found = {k: (m.group(1) if m else None) for k, m in ids.items()}
check(len(set(found.values())) == 1 and None not in found.values(), "application ids differ: %s" % found)
# The manifest's activity and the native library SDL loads exist.
manifest = open(os.path.join(src, "android", "app", "src", "main", "AndroidManifest.xml")).read()
activity = re.search(r'android:name="\.(\w+)"', manifest)
check(activity and os.path.exists(os.path.join(src, "android", "app", "src", "main", "java", "com", "kavrel",
                                                "game2048", activity.group(1) + ".java")),
      "the manifest's activity has no source")
check('"kavrel2048"}' in open(os.path.join(src, "android", "app", "src", "main", "java", "com", "kavrel",
                                           "game2048", "AppActivity.java")).read()
      and "add_library(kavrel2048 SHARED" in jni_cmake, "the activity does not load the library jni/ builds")

for f in failures:
    print("FAIL:", f)
print("%d phone sources checked, %d failures" % (len(files), len(failures)))
sys.exit(1 if failures else 0)
