"""The desktop file, the AppStream metainfo and the Flatpak manifest must
name the same application, the files they refer to must exist, and the
manifest must build only the game with the options the build offers; the
Debian build dependencies and scripts/setup --run must list the same libraries.

    check_metadata.py SOURCE_DIR
"""
import configparser
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

try:
    import yaml
except ImportError:
    print("SKIP: python3-yaml is missing (apt-get install python3-yaml)")
    sys.exit(77)

src = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else None


cmake = open(os.path.join(src, "CMakeLists.txt")).read()
app_id = re.search(r"set\(KAVREL_APP_ID (\S+)\)", cmake).group(1)
options = set(re.findall(r"option\((KAVREL_\w+)", cmake))
executables = set(re.findall(r"add_executable\((\w+)", cmake))

desktop = configparser.ConfigParser(interpolation=None)
desktop.optionxform = str
desktop_path = os.path.join(src, "data", app_id + ".desktop")
check(os.path.exists(desktop_path), "no data/%s.desktop" % app_id)
desktop.read(desktop_path)
entry = desktop["Desktop Entry"]
check(entry.get("Icon") == app_id, "the desktop file's icon is %r" % entry.get("Icon"))
check(entry.get("StartupWMClass") == app_id, "the window class is %r" % entry.get("StartupWMClass"))
check(entry.get("Exec", "").split()[0] in executables, "Exec %r is not a built program" % entry.get("Exec"))
for size in (16, 22, 24, 32, 48, 64, 128, 256, 512):
    icon = os.path.join(src, "data", "icons", "hicolor", "%dx%d" % (size, size), "apps", app_id + ".png")
    check(os.path.exists(icon) and png_size(icon) == (size, size), "no %dx%d icon" % (size, size))
check(os.path.exists(os.path.join(src, "data", "icons", "hicolor", "scalable", "apps", app_id + ".svg")),
      "no scalable icon")
svg = ET.parse(os.path.join(src, "data", "icons", "hicolor", "scalable", "apps", app_id + ".svg")).getroot()
check(svg.tag.endswith("svg") and svg.get("viewBox"), "the scalable icon is not an SVG with a viewBox")

meta = ET.parse(os.path.join(src, "data", app_id + ".metainfo.xml")).getroot()
check(meta.findtext("id") == app_id, "the metainfo id is %r" % meta.findtext("id"))
check(meta.findtext("launchable") == app_id + ".desktop", "the metainfo launches %r" % meta.findtext("launchable"))
check(meta.findtext("provides/binary") in executables, "the metainfo provides %r" % meta.findtext("provides/binary"))
check(meta.findtext("name") == entry.get("Name"), "the metainfo and desktop names differ")
shots = meta.findall("screenshots/screenshot/image")
check(len(shots) >= 1, "no screenshots")
for image in shots:
    local = os.path.join(src, "data", "screenshots", image.text.rsplit("/", 1)[-1])
    check(image.text.startswith("https://"), "screenshot %s is not https" % image.text)
    check(os.path.exists(local), "screenshot %s is not in data/screenshots" % image.text)
    if os.path.exists(local):
        want = (int(image.get("width")), int(image.get("height")))
        check(png_size(local) == want, "%s is %s, the metainfo says %s" % (local, png_size(local), want))
releases = meta.findall("releases/release")
project = re.search(r"project\(kavrel2048 VERSION (\S+)", cmake).group(1)
check(releases and releases[0].get("version") == project,
      "the newest release is not the project's version %s" % project)
check(releases and releases[0].find("description") is not None, "the newest release has no notes")

manifest_path = os.path.join(src, app_id + ".yml")
with open(manifest_path) as f:
    manifest = yaml.safe_load(f)
check(manifest.get("app-id") == app_id, "the manifest's app-id is %r" % manifest.get("app-id"))
check(manifest.get("command") in executables, "the manifest runs %r" % manifest.get("command"))
args = set(manifest.get("finish-args", []))
for arg in ("--socket=x11", "--socket=wayland", "--socket=pulseaudio", "--device=dri", "--share=network"):
    check(arg in args, "finish-args lack %s" % arg)
check(not any(a.startswith("--filesystem=") for a in args), "the game needs no host files")
modules = manifest.get("modules", [])
check(modules and modules[-1].get("name") == "kavrel2048", "the last module is not the game")
for module in modules:
    for source in module.get("sources", []):
        if source.get("type") in ("dir", "file", "patch"):
            path = os.path.join(os.path.dirname(manifest_path), source["path"])
            check(os.path.exists(path), "module %s: %s does not exist" % (module["name"], source["path"]))
        if source.get("type") == "git":
            check(source.get("tag") or source.get("commit"), "module %s floats on a branch" % module["name"])
game = modules[-1] if modules else {}
for opt in game.get("config-opts", []):
    name = opt[2:].split("=")[0]
    check(not name.startswith("KAVREL_") or name in options, "the manifest sets an unknown option %s" % name)
check("-DKAVREL_BUILD_TESTS=OFF" in game.get("config-opts", []), "the Flatpak would build the tests")
# Neither package may tell a third party where the player is unasked.
check("-DKAVREL_DEFAULT_GEO_LOOKUP=OFF" in game.get("config-opts", []),
      "the Flatpak does not switch the IP-geolocation lookup off")
rules = open(os.path.join(src, "debian", "rules")).read()
check("-DKAVREL_DEFAULT_GEO_LOOKUP=OFF" in rules, "debian/rules does not switch the IP-geolocation lookup off")

# The Debian build and scripts/setup --run install the same libraries: a
# library the game starts to need must reach both.
control = open(os.path.join(src, "debian", "control")).read()
build_depends = re.search(r"^Build-Depends:(.*?)^\S", control, re.S | re.M).group(1)
debian_names = {re.split(r"[\s(]", alt.strip())[0] for dep in build_depends.split(",") for alt in dep.split("|")
                if alt.strip()}
setup = open(os.path.join(src, "scripts", "setup")).read()
run_list = re.search(r"run_packages=\((.*?)\)", setup, re.S)
check(run_list, "scripts/setup has no run_packages list")
if run_list:
    run_names = set(re.sub(r"#.*", "", run_list.group(1)).split())
    aliases = {"pkgconf": "pkg-config"}
    for name in sorted(debian_names - {"debhelper-compat"}):
        check(aliases.get(name, name) in run_names, "Build-Depends %s is not in scripts/setup --run" % name)
    for name in sorted(n for n in run_names if n.endswith("-dev")):
        check(name in debian_names, "scripts/setup --run installs %s, Build-Depends lacks it" % name)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
