#!/usr/bin/env python3
"""Checks the layer arrows of src/: a file includes headers of its own layer
and of the layers below it only; no file above platform/ includes a header
of the operating system or a backend's own header (platform/posix/,
platform/win32/); a backend includes no header of the other backend; and
no seam header (the interface a backend implements) includes another.
Prints each include that breaks a rule and what was checked, and ends with
exit code 1 when an include breaks one.

    python3 tools/layers/check_layers.py [SRC]    (SRC defaults to the src/ of this tree)
"""
import pathlib
import re
import sys

# Each layer and the layers it may include from, itself included.
ALLOWED = {
    "app": {"app", "serial", "console", "channels", "platform"},
    "serial": {"serial", "channels", "platform"},
    "console": {"console", "channels", "platform"},
    "channels": {"channels", "platform"},
    "platform": {"platform"},
}
# Only the platform layer talks to the system; the C and C++ standard
# headers are everyone's.
SYSTEM_HEADERS = re.compile(
    r"(windows|winbase|io|fcntl|unistd|termios|poll|signal|langinfo|iconv|time)\.h$|^sys/")
# The backends: each one's headers are its own.
BACKENDS = ("posix", "win32")
# The seams: what each backend implements, each one on its own.
SEAMS = {"platform/comm.hpp", "platform/file_system.hpp", "platform/keys.hpp",
         "platform/process.hpp", "platform/record_file_backend.hpp", "platform/screen.hpp"}
RULES = ("no include up a layer", "no system header above platform/",
         "no backend header outside its backend", "no seam header includes another")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def backend_of(path):
    """"posix" or "win32" for a path under platform/ of that backend, else None."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "platform" and parts[1] in BACKENDS \
        else None


def problem(layer, name, kind, header):
    """What breaks a rule in one include of the file `name`, or None."""
    if kind != '"':
        if layer != "platform" and SYSTEM_HEADERS.search(header):
            return f"{layer} includes the system header <{header}>"
        return None
    target = header.split("/")[0]
    if target in ALLOWED and target not in ALLOWED[layer]:
        return f"{layer} includes {header} of the {target} layer above it"
    backend = backend_of(header)
    if backend and layer != "platform":
        return f"{layer} includes {header} of the {backend} backend"
    if backend and backend_of(name) not in (None, backend):
        return f"the {backend_of(name)} backend includes {header} of the {backend} backend"
    if name in SEAMS and header in SEAMS:
        return f"the seam header {name} includes the seam header {header}"
    return None


def check(src):
    """(each include against a rule, how many files and includes were checked)."""
    found = []
    files = includes = 0
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp") or not path.is_file():
            continue
        name = path.relative_to(src).as_posix()
        layer = name.split("/")[0]
        if layer not in ALLOWED:
            continue
        files += 1
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            includes += 1
            broken = problem(layer, name, *match.groups())
            if broken:
                line = text.count("\n", 0, match.start()) + 1
                found.append(f"{name}:{line}: {broken}")
    return found, files, includes


def violations(src):
    return check(src)[0]


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
        pathlib.Path(__file__).resolve().parents[2] / "src"
    found, files, includes = check(src)
    for broken in found:
        print(broken)
    print(f"layers: {files} files, {includes} includes checked against {len(RULES)} rules "
          f"({'; '.join(RULES)}); {len(found)} against them")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
