#!/usr/bin/env python3
"""Checks that the build keeps the layers apart.

    check_layers.py SOURCE_DIR BUILD_DIR [CMAKE_OPTION...]

1. Direct includes: a source file of src/<folder>/ (or tools/) includes
   only headers of the folders its layer may use.
2. What the compiler read (ninja's dependency log of the build): no object
   outside src/playback read a FluidSynth header, directly or through our
   headers, and no object of the core or the tools read a Qt header.
3. The link graph (cmake --graphviz, configured afresh in a temporary folder
   with the given options, so that the build folder is left alone) is the
   one DESIGN.md draws between the lines "```layers" and "```".
Exit 0 when all hold; otherwise one line per fault and exit 1."""
import os
import re
import subprocess
import sys
import tempfile

SOURCE, BUILD, OPTIONS = sys.argv[1], sys.argv[2], sys.argv[3:]

# What each folder's sources may include directly, besides their own folder.
MAY_INCLUDE = {
    "model": set(),
    "smf": {"model"},
    "musicxml": {"model"},
    "playback": {"model"},
    "load": {"model", "smf", "musicxml"},
    "control": {"model", "smf", "load", "playback"},
    "ui": {"model", "control"},
    "app": {"model", "control", "ui"},
    "tools": {"model", "control"},
}
CORE = {"model", "smf", "musicxml", "playback", "load", "control", "tools"}

faults = []


def folder_of(path):
    rel = os.path.relpath(path, SOURCE)
    parts = rel.split(os.sep)
    if parts[0] == "src" and len(parts) > 2:
        return parts[1]
    if parts[0] == "tools":
        return "tools"
    return None


# 1. Direct includes.
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
for top in ("src", "tools"):
    for dirpath, _, files in os.walk(os.path.join(SOURCE, top)):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            folder = folder_of(path)
            if folder not in MAY_INCLUDE:
                continue
            with open(path, encoding="utf-8") as f:
                for header in include.findall(f.read()):
                    if "/" not in header:
                        continue  # a header of the same folder
                    used = header.split("/")[0]
                    if used != folder and used not in MAY_INCLUDE[folder]:
                        faults.append(f"{os.path.relpath(path, SOURCE)} includes {header}: "
                                      f"{folder} may not use {used}")

# 2. What the compiler read, from ninja's dependency log.
deps = subprocess.run(["ninja", "-C", BUILD, "-t", "deps"], capture_output=True, text=True, check=True).stdout
objects_seen = set()
obj = None
for line in deps.splitlines():
    if line and not line.startswith(" "):
        target = line.split(":")[0]
        m = re.match(r"(?:src/([a-z]+)|(tools))/CMakeFiles/", target)
        obj = (m.group(1) or m.group(2)) if m else None
        if obj:
            objects_seen.add(obj)
        continue
    dep = line.strip()
    if not obj or not dep:
        continue
    if obj != "playback" and "fluidsynth" in dep:
        faults.append(f"{target} reads {dep}: only playback sees FluidSynth")
    if obj in CORE and re.search(r"/qt6?/|/Qt[A-Z]", dep):
        faults.append(f"{target} reads {dep}: the core never sees Qt")
for folder in ("model", "smf", "musicxml", "playback", "load", "control", "tools"):
    if folder not in objects_seen:
        faults.append(f"no object of {folder} in {BUILD}'s dependency log: build first")

# 3. The link graph against DESIGN.md.
with open(os.path.join(SOURCE, "DESIGN.md"), encoding="utf-8") as f:
    design = f.read()
block = re.search(r"```layers\n(.*?)```", design, re.S)
drawn = set()
for line in (block.group(1) if block else "").splitlines():
    m = re.match(r"\s*(\S+)\s+->\s+(.*)", line)
    if not m:
        continue
    public, _, private = m.group(2).partition("private:")
    for kind, names in (("public", public), ("private", private)):
        for name in re.split(r"[,\s]+", names.strip(" ;")):
            if name:
                drawn.add((m.group(1), name, kind))
if not drawn:
    faults.append("DESIGN.md draws no link graph (a ```layers block)")
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run(["cmake", "-S", SOURCE, "-B", tmp, "-G", "Ninja", f"--graphviz={tmp}/g.dot"] + OPTIONS,
                   capture_output=True, check=True)
    with open(f"{tmp}/g.dot", encoding="utf-8") as f:
        dot = f.read()
ours = {"velmora", "velmora-dump"} | {f"velmora_{n}" for n in MAY_INCLUDE}
built = set()
for m in re.finditer(r'"\w+" -> "\w+"\s*(\[ style = (\w+) \])?\s*// (\S+) -> (\S+)', dot):
    source, target = m.group(3), m.group(4)
    if source in ours and source != target and not target.endswith("::moc"):
        built.add((source, target, "private" if m.group(2) == "dotted" else "public"))
present = {s for s, _, _ in built}
for edge in sorted(drawn - built):
    if edge[0] in present:
        faults.append(f"DESIGN.md draws {edge[0]} -> {edge[1]} ({edge[2]}), the build has no such link")
for edge in sorted(built - drawn):
    faults.append(f"the build links {edge[0]} -> {edge[1]} ({edge[2]}), DESIGN.md does not draw it")

for fault in faults:
    print(fault)
print(f"layers: {len(faults)} faults")
sys.exit(1 if faults else 0)
