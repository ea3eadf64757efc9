"""Every file under Resources/ must be accounted for: drawn or synthesised by
tools/assetgen from its descriptions, one of our own text sources, the
solver's network weights trained here by tools/trainer, or named
in a third-party stanza of COPYRIGHT (DEP-5, last matching stanza wins).
Fonts are never ours, and no third-party pattern may be stale.

    check_copyright.py SOURCE_DIR
"""
import fnmatch
import glob
import json
import os
import re
import sys

src = sys.argv[1]
failures = []


def stanzas(text):
    """Yields (patterns, license) for each Files stanza."""
    for block in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and key:
                fields[key] += "\n" + line.strip()
            elif ":" in line:
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        if "Files" in fields:
            yield fields["Files"].split(), fields.get("License", "").split("\n")[0].strip()


def dep5_match(pattern, path):
    # DEP-5: '*' matches any run of characters, '/' included; '?' one character.
    return fnmatch.fnmatchcase(path, pattern.replace("[", "[[]"))


copyright_stanzas = list(stanzas(open(os.path.join(src, "COPYRIGHT")).read()))
if not copyright_stanzas or copyright_stanzas[0][0] != ["*"]:
    failures.append("COPYRIGHT must open with the project's own 'Files: *' stanza")
licence = open(os.path.join(src, "LICENSE")).read()
if "MIT License" not in licence or "the Kavrel 2048 developers" not in licence:
    failures.append("LICENSE is not the project's MIT licence")

generated = set()
descriptions = [json.load(open(p)) for p in glob.glob(os.path.join(src, "tools", "assetgen", "assets", "*.json"))]
templates = {name: t for doc in descriptions for name, t in doc.get("templates", {}).items()}
for doc in descriptions:
    for picture in doc.get("pictures", []):
        sheet = picture.get("sheet") or templates.get(picture.get("template"), {}).get("sheet")
        if sheet:
            generated.update(["ipadhd/%s.png" % sheet, "ipadhd/%s.plist" % sheet])
        if picture.get("ownFile") or not sheet:
            generated.add("ipadhd/" + picture["name"])
    for sound in doc.get("sounds", []):
        generated.add("sound/%s.mp3" % sound["name"])
# Written by regenerate.sh beside what assetgen draws.
generated.update(["icon.png", "fonts/README.md"])

used_patterns = set()
resources = os.path.join(src, "Resources")
for root, _, files in os.walk(resources):
    for name in files:
        rel = os.path.relpath(os.path.join(root, name), resources)
        path = "Resources/" + rel
        owner = None
        for index, (patterns, lic) in enumerate(copyright_stanzas):
            for pattern in patterns:
                if dep5_match(pattern, path):
                    owner = (index, lic)
                    if index > 0:
                        used_patterns.add(pattern)
        if owner is None:
            failures.append("%s is in no COPYRIGHT stanza" % path)
        elif owner[0] == 0:
            own_source = rel.endswith(".layout") or (rel.startswith("solver/") and rel.endswith(".ntuple"))
            if rel.lower().endswith((".ttf", ".otf")):
                failures.append("%s is a font but COPYRIGHT calls it our own" % path)
            elif rel not in generated and not own_source:
                failures.append("%s is neither drawn by assetgen, nor our text, nor listed as third-party" % path)
        elif not owner[1]:
            failures.append("%s has no licence in COPYRIGHT" % path)

for patterns, _ in copyright_stanzas[1:]:
    for pattern in patterns:
        if pattern not in used_patterns:
            failures.append("COPYRIGHT names %s, which matches no file" % pattern)
for name in sorted(generated):
    if not os.path.exists(os.path.join(resources, name)):
        failures.append("Resources/%s should have been generated but is missing" % name)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
