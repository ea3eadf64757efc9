#!/usr/bin/env python3
"""Only the SDL backend includes SDL and only the curl backend includes curl:
every other layer reaches them through the engine's interfaces. And the
engine's ground floor (engine/core: types, values, refs, the log, UTF-8,
JSON) includes nothing of ours from above it. Reads every
C and C++ file git tracks (the working tree when there is no git checkout).

usage: check_includes.py SOURCE_DIR"""
import os
import re
import subprocess
import sys

src = sys.argv[1]

SDL = re.compile(r'^\s*#\s*include\s*[<"](SDL2/)?SDL(_[A-Za-z0-9_]+)?\.h[>"]')
CURL = re.compile(r'^\s*#\s*include\s*[<"]curl/')

# Where each library may be included, and why beyond the backend.
ALLOWED = {
    "SDL": (SDL, [
        "engine/backend/sdl/",
        # the backend's own tests, against the library it wraps
        "tests/engine/test_sdl_backend.cpp",
        # the bare program (SDL2 with our libraries loaded) the footprint
        # benchmark measures as the floor
        "bench/footprint/FloorMain.cpp",
        # the asset generator: a build-time program of its own, not the game
        "tools/",
    ]),
    "curl": (CURL, ["engine/backend/curl/", "bench/footprint/FloorMain.cpp"]),
}
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
GROUND_FLOOR = "engine/core/"
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inl", ".mm")

# The patterns themselves: lines they must and must not take.
for line, library in [("#include <SDL.h>", "SDL"), ('# include "SDL2/SDL_ttf.h"', "SDL"),
                      ("#include <SDL_image.h>", "SDL"), ("  #include <curl/curl.h>", "curl")]:
    assert ALLOWED[library][0].search(line), line
for line in ['#include "engine/backend/sdl/SdlHost.h"', '#include "engine/backend/curl/CurlHttpTransport.h"',
             "// SDL.h names this SDL_main", "#include <SDLSomething/x.h>"]:
    assert not SDL.search(line) and not CURL.search(line), line


def tracked_files():
    try:
        out = subprocess.run(["git", "-C", src, "ls-files", "-z"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True).stdout
        return [f for f in out.decode("utf-8", "replace").split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for root, dirs, names in os.walk(src):
            dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("build") and d != "deps"]
            files += [os.path.relpath(os.path.join(root, n), src) for n in names]
        return files


failures = []
checked = 0
for name in tracked_files():
    if not name.endswith(SOURCE_ENDINGS):
        continue
    path = os.path.join(src, name)
    if not os.path.isfile(path):
        continue
    checked += 1
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            included = PROJECT_INCLUDE.search(line)
            if (name.startswith(GROUND_FLOOR) and included and "/" in included.group(1)
                    and not included.group(1).startswith(GROUND_FLOOR)):
                failures.append("%s:%d reaches above the ground floor: %s" % (name, number, line.strip()))
            for library, (pattern, allowed) in ALLOWED.items():
                if pattern.search(line) and not any(name.startswith(a) for a in allowed):
                    failures.append("%s:%d includes %s outside its backend: %s" % (name, number, library,
                                                                                  line.strip()))

for f in failures:
    print("FAIL:", f)
print("%d sources checked, %d failures" % (checked, len(failures)))
sys.exit(1 if failures or checked == 0 else 0)
