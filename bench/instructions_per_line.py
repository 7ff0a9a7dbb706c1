"""Instructions per job line: cncsend under valgrind's callgrind sending a
job to cncsim that answers at once, less a run of an empty job, per line.

    python3 bench/instructions_per_line.py [--lines N] [EXE ...]

Counts from the moment the transfer screen is cleared (callgrind dumps its
counters there) to the end of the program, so the questions and the
countdown, whose cost depends on how long they take, stay out. The count
does not depend on the machine's load: it shows a cut in a line's work
where CPU seconds drown it in noise. Each EXE (default: the build's
cncsend) gets one line: instructions per job line, and the same for the
reply wait alone (the job line's wait, inclusive: await_reply_or_escape,
which reads the reply too, or await_reply in builds before it).
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

import senders

# The transfer screen starts with the one clear of the program's run.
DUMP_BEFORE = "cncsend::clear_screen*"
REPLY_WAIT = re.compile(r"cncsend::await_reply(_or_escape)?\(")


def counted(workdir, exe, job, lines):
    """(instructions from the transfer screen on, of them in the reply wait)."""
    for old in glob.glob(os.path.join(workdir, "callgrind.out*")):
        os.remove(old)
    out = os.path.join(workdir, "callgrind.out")
    argv = [senders.CNCSIM, "--summary", os.path.join(workdir, "summary.txt"), "--",
            "valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
            f"--dump-before={DUMP_BEFORE}", exe, job]
    status, _ = senders.run_on_pty(argv, workdir, "tty", senders.DIALOGUE, 120 + lines * 0.05)
    if status != 0:
        raise RuntimeError(f"{exe} ended with {status} under callgrind ({lines} lines)")
    # The dump taken at the end holds what came after the one before clear_screen.
    dumps = sorted(glob.glob(out + "*"), key=os.path.getmtime)
    last = dumps[-1]
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", last],
                               capture_output=True, text=True, check=True).stdout
    total = wait = None
    for row in annotated.splitlines():
        numbers = re.match(r"\s*([\d,]+)", row)
        if not numbers:
            continue
        value = int(numbers.group(1).replace(",", ""))
        if "PROGRAM TOTALS" in row:
            total = value
        elif REPLY_WAIT.search(row) and wait is None:
            wait = value
    if total is None:
        sys.exit(f"no totals in {last}")
    return total, wait or 0


def per_line(exe, lines):
    with senders.job_folder(exe, lines, "cncsend-callgrind-") as workdir:
        local = os.path.join(workdir, "cncsend")
        empty = counted(workdir, local, "empty.nc", 0)
        full = counted(workdir, local, "job.nc", lines)
    return [(f - e) / lines for e, f in zip(empty, full)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lines", type=int, default=2000)
    parser.add_argument("exes", nargs="*", default=[senders.CNCSEND])
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("valgrind is not installed")
    print(f"instructions per job line (callgrind, {args.lines} lines, controller answering "
          f"at once, from the transfer screen on, less an empty job)")
    for exe in args.exes:
        line, wait = per_line(os.path.abspath(exe), args.lines)
        print(f"  {exe}: {line:,.0f} per line, of them {wait:,.0f} in the reply wait")


if __name__ == "__main__":
    main()
