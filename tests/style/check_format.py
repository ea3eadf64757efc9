#!/usr/bin/env python3
"""Every C and C++ file git tracks is laid out as the root .clang-format says.
Lists the files that are not and how to mend them; exits 1 if there are any.

usage: check_format.py CLANG_FORMAT SOURCE_DIR"""
import os
import subprocess
import sys

clang_format, src = sys.argv[1], sys.argv[2]
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")

try:
    listed = subprocess.run(["git", "-C", src, "ls-files", "-z"], check=True,
                            capture_output=True).stdout.decode().split("\0")
except (OSError, subprocess.CalledProcessError):
    # Not a checkout (an unpacked source tarball): walk the tree, leaving
    # build trees out.
    listed = []
    for top, dirs, files in os.walk(src):
        dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
        listed += [os.path.relpath(os.path.join(top, f), src) for f in files]

paths = sorted(p for p in listed if p.endswith(SUFFIXES) and os.path.isfile(os.path.join(src, p)))
if not paths:
    sys.exit("no sources found under " + src)

bad = [path for path in paths
       if subprocess.run([clang_format, "--dry-run", "-Werror", "--style=file", path],
                         cwd=src, capture_output=True).returncode != 0]

if bad:
    print("not laid out as .clang-format says (mend with: clang-format -i FILE...):")
    for path in bad:
        print("  " + path)
    sys.exit(1)
print("%d files checked" % len(paths))
