#!/bin/sh
# Startup time of the real binary: launch headless, run a script that only
# quits, and report the mean and the fastest of N runs in milliseconds.
# usage: bench/startup.sh [path/to/kavrel2048] [runs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/kavrel2048}
runs=${2:-20}
[ -x "$binary" ] || { echo "startup.sh: no binary at $binary (build the kavrel2048 target)" >&2; exit 2; }

work=$(mktemp -d /tmp/kavrel-startup-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf 'quit\n' > "$work/quit.txt"
export SDL_AUDIODRIVER=dummy

# One untimed run first: it creates the data directory and warms the file cache.
"$binary" --headless --data-dir "$work/data" --script "$work/quit.txt" >/dev/null 2>&1

total=0
best=
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$binary" --headless --data-dir "$work/data" --script "$work/quit.txt" >/dev/null 2>&1
    end=$(date +%s%N)
    took=$(( (end - start) / 1000 ))  # microseconds
    total=$(( total + took ))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
    i=$(( i + 1 ))
done
mean=$(( total / runs ))
printf 'startup (headless, script "quit"), %d runs: mean %d.%03d ms, fastest %d.%03d ms\n' \
    "$runs" $(( mean / 1000 )) $(( mean % 1000 )) $(( best / 1000 )) $(( best % 1000 ))
