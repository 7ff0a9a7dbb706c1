#!/usr/bin/env python3
"""The layer check on small trees: an upward include, a lower layer's
header, a system header above platform/, a backend's header outside its
backend and a seam header including another are each caught, the allowed
ones pass, and the check's exit code says so.

    PYTHONPATH=tests python3 tools/layers/test_check_layers.py
"""
import pathlib
import subprocess
import sys
import tempfile

from check_layers import violations
from harness.runner import note, run_tests

CHECK = pathlib.Path(__file__).resolve().parent / "check_layers.py"

ARROWS = {
    "app/a.cpp": '#include "console/c.hpp"\n#include "platform/p.hpp"\n',
    "console/c.cpp": '#include "channels/h.hpp"\n#include "app/a.hpp"\n',
    "serial/s.cpp": "#include <string>\n#include <termios.h>\n",
    "channels/h.cpp": '#include "serial/s.hpp"\n',
    "platform/posix/p.cpp": '#include <unistd.h>\n#include "console/c.hpp"\n',
}
ARROWS_BROKEN = [
    "channels/h.cpp:1: channels includes serial/s.hpp of the serial layer above it",
    "console/c.cpp:2: console includes app/a.hpp of the app layer above it",
    "platform/posix/p.cpp:2: platform includes console/c.hpp of the console layer above it",
    "serial/s.cpp:2: serial includes the system header <termios.h>",
]

BACKENDS_AND_SEAMS = {
    # A backend with its own headers and the seams it implements: allowed.
    "platform/posix/keys_posix.cpp": '#include "platform/keys.hpp"\n'
                                     '#include "platform/posix/terminal.hpp"\n',
    "platform/win32/keys_win32.cpp": '#include "platform/keys.hpp"\n'
                                     '#include "platform/win32/console_handles.hpp"\n',
    # A seam header with a portable helper, and the portable code with a seam: allowed.
    "platform/record_file_backend.hpp": '#include "platform/record_file.hpp"\n',
    "platform/terminal_key_decoder.hpp": '#include "platform/keys.hpp"\n',
    # Each backend reaching into the other.
    "platform/posix/comm_posix.cpp": '#include "platform/comm.hpp"\n'
                                     '#include "platform/win32/comm_port_win32.hpp"\n',
    "platform/win32/screen_win32.cpp": '#include "platform/posix/terminal.hpp"\n',
    # Above platform/: a backend's header.
    "console/keyboard.cpp": '#include "platform/keys.hpp"\n#include "platform/posix/terminal.hpp"\n',
    "app/main.cpp": '#include "platform/win32/console_handles.hpp"\n',
    # One seam header including another.
    "platform/screen.hpp": '#include "platform/process.hpp"\n',
}
BACKENDS_AND_SEAMS_BROKEN = [
    "app/main.cpp:1: app includes platform/win32/console_handles.hpp of the win32 backend",
    "console/keyboard.cpp:2: console includes platform/posix/terminal.hpp of the posix backend",
    "platform/posix/comm_posix.cpp:2: the posix backend includes "
    "platform/win32/comm_port_win32.hpp of the win32 backend",
    "platform/screen.hpp:1: the seam header platform/screen.hpp includes the seam header "
    "platform/process.hpp",
    "platform/win32/screen_win32.cpp:1: the win32 backend includes platform/posix/terminal.hpp "
    "of the posix backend",
]


def tree(top, files):
    src = pathlib.Path(top)
    for name, text in files.items():
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_text(text)
    return src


def test_each_arrow_against_the_layers_is_caught():
    with tempfile.TemporaryDirectory() as top:
        found = violations(tree(top, ARROWS))
    assert found == ARROWS_BROKEN, found
    note(f"{len(found)} of {len(ARROWS)} files caught")


def test_backend_headers_and_seam_headers_are_kept_apart():
    with tempfile.TemporaryDirectory() as top:
        found = violations(tree(top, BACKENDS_AND_SEAMS))
    assert found == BACKENDS_AND_SEAMS_BROKEN, found
    note(f"{len(found)} includes of {len(BACKENDS_AND_SEAMS)} files caught")


def test_the_check_fails_a_tree_with_a_bad_include_and_passes_a_clean_one():
    for files, status, against in ((BACKENDS_AND_SEAMS, 1, 5), ({"app/a.cpp": "\n"}, 0, 0)):
        with tempfile.TemporaryDirectory() as top:
            done = subprocess.run([sys.executable, str(CHECK), str(tree(top, files))],
                                  capture_output=True, text=True, timeout=60)
        last = done.stdout.splitlines()[-1]
        assert done.returncode == status, done
        assert last.startswith(f"layers: {len(files)} files, ") and \
            f"; {against} against them" in last, done.stdout


if __name__ == "__main__":
    run_tests(globals())
