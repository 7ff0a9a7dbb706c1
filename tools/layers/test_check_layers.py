#!/usr/bin/env python3
"""The layer check on a small tree: an upward include, a lower layer's
header and a system header above platform/ are each caught, and the
allowed ones pass."""
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_layers import violations  # noqa: E402

FILES = {
    "app/a.cpp": '#include "console/c.hpp"\n#include "platform/p.hpp"\n',
    "console/c.cpp": '#include "channels/h.hpp"\n#include "app/a.hpp"\n',
    "serial/s.cpp": "#include <string>\n#include <termios.h>\n",
    "channels/h.cpp": '#include "serial/s.hpp"\n',
    "platform/posix/p.cpp": '#include <unistd.h>\n#include "console/c.hpp"\n',
}
EXPECTED = [
    "channels/h.cpp:1: channels includes serial/s.hpp of the serial layer above it",
    "console/c.cpp:2: console includes app/a.hpp of the app layer above it",
    "platform/posix/p.cpp:2: platform includes console/c.hpp of the console layer above it",
    "serial/s.cpp:2: serial includes the system header <termios.h>",
]

with tempfile.TemporaryDirectory() as top:
    src = pathlib.Path(top)
    for name, text in FILES.items():
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_text(text)
    found = violations(src)
    assert found == EXPECTED, found
print("layer check: 1 passed, 0 failed, 0 skipped")
