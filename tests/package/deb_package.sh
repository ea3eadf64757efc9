#!/usr/bin/env bash
# Builds the Debian package from a copy of the source tree with
# dpkg-buildpackage, runs lintian over it, unpacks it and checks what it
# installs and that the game runs from there.
#   deb_package.sh SOURCE_DIR SCRATCH_DIR [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
src="$(cd "$1" && pwd)"
work="$2"
skip_build=()
if [ -n "${3:-}" ]; then
    rel=$(realpath --relative-to="$src" "$3")
    case "$rel" in ../*) ;; *) skip_build=(--exclude="./$rel") ;; esac
fi

need dpkg-buildpackage dpkg-dev
need dh debhelper
need lintian lintian
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need systemd-analyze systemd

rm -rf "$work"
mkdir -p "$work/src"
# The package is built from the source as committed plus any work in
# progress, never from build trees lying inside it.
tar -C "$src" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./obj-*' \
    --exclude=./debian/kavrel2048 --exclude=./debian/.debhelper --exclude=./debian/tmp "${skip_build[@]}" -cf - . |
    tar -C "$work/src" -xf -
cd "$work/src"
dpkg-checkbuilddeps || fail "the build dependencies in debian/control are not installed"
DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1 ||
    fail "dpkg-buildpackage failed: $(tail -30 "$work/build.log")"
cd "$work"
deb=$(ls kavrel2048_*.deb)
changes=$(ls kavrel2048_*.changes)

lintian --fail-on error,warning "$changes" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
if grep -q '^[EW]:' "$work/lintian.log"; then fail "lintian: $(cat "$work/lintian.log")"; fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/games/kavrel2048"
res="$root/usr/share/games/kavrel2048/Resources"
[ -x "$bin" ] || fail "no /usr/games/kavrel2048"
for f in layouts/SplashScreen.layout ipadhd/main.plist ipadhd/main.png sound/sfx_move.mp3 icon.png; do
    [ -f "$res/$f" ] || fail "no $f in the installed Resources"
done
[ -f "$root/usr/share/doc/kavrel2048/copyright" ] || fail "no copyright file"
cmp -s "$root/usr/share/doc/kavrel2048/copyright" "$src/COPYRIGHT" || fail "the packaged copyright is not COPYRIGHT"
check_desktop_files "$root" usr/share
# Away from its tree the binary names the configured place it looked in.
mkdir -p "$work/alone"
cp "$bin" "$work/alone/"
set +e
SDL_AUDIODRIVER=dummy "$work/alone/kavrel2048" --headless --data-dir "$work/alone/data" </dev/null \
    >/dev/null 2>"$work/alone.err"
code=$?
set -e
[ $code -eq 2 ] || fail "a binary without resources exited $code"
grep -q "/usr/share/games/kavrel2048/Resources" "$work/alone.err" ||
    fail "the configured resource directory is not /usr/share/games/kavrel2048/Resources: $(cat "$work/alone.err")"

# Links out of the package (the fonts) must land on files of packages it
# depends on; those files are then linked into the unpacked tree, as
# installing the dependencies would.
depends=$(dpkg-deb -f "$deb" Depends)
while IFS= read -r -d '' link; do
    [ -e "$link" ] && continue
    target=$(readlink "$link")
    dir=$(dirname "${link#"$root"}")
    system=$(realpath -m "$dir/$target")
    [ -e "$system" ] || fail "${link#"$root"} points to $system, which is not installed"
    owner=$(dpkg -S "$system" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || fail "$system belongs to no package"
    echo "$depends" | grep -Eq "(^|, )$owner( |,|$)" || fail "$system is in $owner, which the package does not depend on"
    mkdir -p "$(dirname "$root$system")"
    ln -sf "$system" "$root$system"
done < <(find "$root" -type l -print0)

run_installed "$bin" "$work"

# The server is a package of its own, which the game does not pull in.
server_deb=$(ls kavrel2048-server_*.deb)
if dpkg-deb -f "$deb" Depends Recommends Suggests | grep -q kavrel2048-server; then
    fail "the game's package refers to kavrel2048-server"
fi
server_root="$work/server-root"
dpkg-deb -x "$server_deb" "$server_root"
for f in usr/bin/kavrel2048-server etc/kavrel2048-server/server.conf etc/logrotate.d/kavrel2048-server \
    lib/systemd/system/kavrel2048-server.service usr/share/doc/kavrel2048-server/copyright; do
    [ -e "$server_root/$f" ] || fail "no /$f in $server_deb"
done
ls "$server_root"/usr/share/man/man1/kavrel2048-server.1* >/dev/null 2>&1 || fail "no manual page in $server_deb"
mkdir -p "$work/server-control"
dpkg-deb -e "$server_deb" "$work/server-control"
grep -qx /etc/kavrel2048-server/server.conf "$work/server-control/conffiles" ||
    fail "server.conf is not a conffile"
grep -q 'deb-systemd-helper' "$work/server-control/postinst" || fail "the unit is not enabled on installation"
"$server_root/usr/bin/kavrel2048-server" --config "$server_root/etc/kavrel2048-server/server.conf" \
    --db "sqlite:$work/server-check.db" user list >/dev/null 2>"$work/server.err" ||
    fail "the packaged server does not take its packaged settings: $(cat "$work/server.err")"
check_server_unit "$server_root"
echo "packages $deb and $server_deb: lintian clean, installed trees complete, the game runs headless"
