# Shared by the packaging checks: skipping for a missing tool, failing with a
# message, and the checks of an installed tree that every way of installing
# must pass.

SKIP=77

need() {  # command, Debian package
    command -v "$1" >/dev/null 2>&1 || { echo "SKIP: $1 is missing (apt-get install $2)"; exit $SKIP; }
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

png_size() {  # prints "W H" from the PNG header
    local b
    b=($(od -An -tu1 -j16 -N8 "$1"))
    echo "$(( (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3] )) $(( (b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7] ))"
}

# check_desktop_files ROOT DATAROOT: the launcher, the icons, the metainfo
# and the man page under ROOT/DATAROOT (e.g. usr/share).
check_desktop_files() {
    local share="$1/$2" id=com.kavrel.Game2048
    [ -f "$share/applications/$id.desktop" ] || fail "no $id.desktop in $share/applications"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$share/applications/$id.desktop" || fail "$id.desktop does not validate"
    fi
    for n in 16 22 24 32 48 64 128 256 512; do
        local png="$share/icons/hicolor/${n}x${n}/apps/$id.png"
        [ -f "$png" ] || fail "no ${n}x${n} icon"
        [ "$(png_size "$png")" = "$n $n" ] || fail "the ${n}x${n} icon is $(png_size "$png")"
    done
    grep -q '<svg' "$share/icons/hicolor/scalable/apps/$id.svg" || fail "no scalable icon"
    [ -f "$share/metainfo/$id.metainfo.xml" ] || fail "no metainfo"
    if command -v appstreamcli >/dev/null; then
        appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >/dev/null ||
            fail "the metainfo does not validate: $(appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml")"
    fi
    local man
    man=$(ls "$share/man/man6/kavrel2048.6"* 2>/dev/null | head -1)
    [ -n "$man" ] || fail "no man page in section 6"
    if command -v man >/dev/null; then
        local warnings
        warnings=$(MANWIDTH=80 man --warnings -l "$man" 2>&1 >/dev/null) || fail "man cannot render $man"
        [ -z "$warnings" ] || fail "man page warnings: $warnings"
        MANWIDTH=80 man -l "$man" 2>/dev/null | grep -q -- '--headless' || fail "the man page lacks the options"
    fi
}

# run_installed BINARY WORKDIR: a headless run from the installed resources
# must get past the splash screen (layouts, pictures and fonts all load) and
# play a move.
run_installed() {
    local bin="$1" work="$2"
    [ -x "$bin" ] || fail "$bin is not an executable"
    rm -rf "$work/data"
    local script="$work/run.script"
    printf '%s\n' "wait 12" "tap-node letPlayButton" "wait 0.6" "swipe left" "wait 0.5" \
        "screenshot $work/installed.png" "state $work/state.json" >"$script"
    # Run from the scratch directory, away from any tree with Resources in it.
    (cd "$work" && env SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
        KAVREL_GEO_URL=http://127.0.0.1:9/json "$bin" --headless --data-dir "$work/data" \
        --script "$script" >"$work/run.out" 2>"$work/run.err") ||
        fail "the installed game failed: $(tail -5 "$work/run.err")"
    grep -q '"MainPlayScene"' "$work/state.json" || fail "the installed game did not reach the board: $(head -c 300 "$work/state.json")"
    [ "$(png_size "$work/installed.png")" = "432 768" ] || fail "no screenshot from the installed game"
    if grep -qi "font: cannot open\|image: cannot load" "$work/run.err"; then
        fail "the installed game could not load a resource: $(grep -i "font: cannot open\|image: cannot load" "$work/run.err" | head -3)"
    fi
}

# check_server_unit ROOT: the kavrel2048-server unit installed under ROOT
# (with the binary its ExecStart names and its manual page) passes
# `systemd-analyze verify` without a word and rates 2.5 or better in
# `systemd-analyze security`.
check_server_unit() {
    local root="$1" unit name=kavrel2048-server.service
    unit=$(find "$root" -path "*/lib/systemd/system/$name" | head -1)
    [ -n "$unit" ] || fail "no $name under $root"
    local program
    program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
    [ -x "$root$program" ] || fail "ExecStart names $program, which is not installed"
    # verify resolves the unit's dependencies and commands inside ROOT: give
    # it the system's targets and the kill of ExecReload.
    mkdir -p "$root/lib/systemd/system" "$root/bin"
    for target in /lib/systemd/system/*.target; do
        [ -e "$root/lib/systemd/system/$(basename "$target")" ] || cp -P "$target" "$root/lib/systemd/system/"
    done
    [ -e "$root/bin/kill" ] || cp "$(type -P kill)" "$root/bin/kill"
    local out
    out=$(MANPATH="$root/usr/share/man:$root/usr/local/share/man" \
        systemd-analyze verify --root="$root" "$name" 2>&1) || fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
    out=$(systemd-analyze security --offline=yes --root="$root" "$name" 2>&1) ||
        fail "systemd-analyze security: $out"
    local level
    level=$(echo "$out" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    [ -n "$level" ] || fail "no exposure level in: $out"
    awk -v l="$level" 'BEGIN { exit !(l <= 2.5) }' ||
        fail "the unit's exposure level is $level, above 2.5: $(echo "$out" | grep '✗')"
    echo "$name: verify clean, exposure level $level"
}
