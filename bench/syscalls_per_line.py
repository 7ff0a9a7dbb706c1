"""System calls per job line: cncsend under `strace -f -c` sending a job to
cncsim that answers at once, less a run of an empty job, per line.

    python3 bench/syscalls_per_line.py [--lines N]

The console is a pseudo-terminal answered like an operator (as in
senders.py). The empty job runs twice: how far its counts move is the
noise (repetitions.py). Prints the calls per line in all, as the median
and min-max over the two empty runs, and for each system call whose
difference is above its noise, the calls of either run counted.
"""
import argparse
import os
import shutil
import statistics
import sys

import senders
import repetitions
from repetitions import Spread, cell, differences, per_repetition


def strace_counts(path):
    """{system call: calls} from strace -c's table."""
    counts = {}
    with open(path) as f:
        rows = f.read().splitlines()
    dashes = [i for i, row in enumerate(rows) if row.startswith("------")]
    if len(dashes) < 2:
        sys.exit(f"no table of system calls from strace in {path}")
    for row in rows[dashes[0] + 1:dashes[1]]:
        fields = row.split()
        counts[fields[-1]] = int(fields[3])
    return counts


def traced_run(workdir, exe, job, lines):
    out = os.path.join(workdir, "strace.txt")
    argv = [senders.CNCSIM, "--summary", os.path.join(workdir, "summary.txt"), "--",
            "strace", "-f", "-c", "-o", out, exe, job]
    status, _ = senders.run_on_pty(argv, workdir, "tty", senders.DIALOGUE, 60 + lines * 0.01)
    if status != 0:
        raise RuntimeError(f"cncsend ended with {status} ({lines} lines)")
    return strace_counts(out)


def per_line(exe, lines):
    """(calls per line in all, {system call: calls per line}, calls of the
    empty runs): each less the empty runs, per line."""
    with senders.job_folder(exe, lines, "cncsend-strace-") as workdir:
        local = os.path.join(workdir, "cncsend")
        empties = [traced_run(workdir, local, "empty.nc", 0) for _ in range(2)]
        full = traced_run(workdir, local, "job.nc", lines)
    in_all = [sum(empty.values()) for empty in empties]
    total = differences("system calls in all", in_all, [sum(full.values())] * len(empties))
    each = {}
    for name in set(full).union(*empties):
        before = [empty.get(name, 0) for empty in empties]
        after, low, high = full.get(name, 0), min(before), max(before)
        # Outside the empty runs' range by more than its width, either way.
        if after - high > high - low or low - after > high - low:
            change = statistics.median((after - b) / lines for b in before)
            if abs(change) >= 0.005:
                each[name] = change
    return per_repetition(lambda d: d / lines, total), each, Spread(in_all)


def report(lines, exe=senders.CNCSEND):
    total, each, empty = per_line(exe, lines)
    detail = ", ".join(f"{name} {n:.2f}" for name, n in sorted(each.items(), key=lambda i: -i[1]))
    print(f"cncsend system calls per job line (strace, {lines} lines, controller answering "
          f"at once): {cell(total, '.2f')} ({detail}); empty run {empty:.0f} calls")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lines", type=int, default=20000)
    args = parser.parse_args()
    if not shutil.which("strace"):
        sys.exit("strace is not installed")
    report(args.lines)
    repetitions.finish()


if __name__ == "__main__":
    main()
