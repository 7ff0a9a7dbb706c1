#!/usr/bin/env python3
"""Checks the layer arrows of src/: a file includes headers of its own layer
and of the layers below it only, and no file above platform/ includes a
header of the operating system. Prints each include that breaks the rule
and ends with exit code 1 when there is one.

    check_layers.py [SRC]          (SRC defaults to the src/ of this tree)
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
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def violations(src):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp") or not path.is_file():
            continue
        layer = path.relative_to(src).parts[0]
        if layer not in ALLOWED:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            kind, header = match.groups()
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(src)}:{line}"
            if kind == '"':
                target = header.split("/")[0]
                if target in ALLOWED and target not in ALLOWED[layer]:
                    found.append(f"{where}: {layer} includes {header} of the {target} layer above it")
            elif layer != "platform" and SYSTEM_HEADERS.search(header):
                found.append(f"{where}: {layer} includes the system header <{header}>")
    return found


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
        pathlib.Path(__file__).resolve().parents[2] / "src"
    found = violations(src)
    for problem in found:
        print(problem)
    print(f"layers: {len(found)} include(s) against the arrows")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
