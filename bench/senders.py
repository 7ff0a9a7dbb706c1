"""cncsend side by side with a minimal blocking sender and pyserial, each
sending a job to cncsim on the same pseudo-terminal set-up.

    python3 bench/senders.py [--reps N] [--fast-lines N] [--paced-lines N]
                             [--big-lines N] [--quick]

Every sender runs under cncsim (`cncsim -- rusage_of.py OUT SENDER ...`) with
its console on a pseudo-terminal of 80 x 25 that this script reads and
answers like an operator. Reported per sender and mode (medians of --reps):

- lines per second and CPU microseconds per line (user + system of the
  sender process), CPU as a share of wall time, and wake-ups (context
  switches) per second of the transfer;
- for cncsend, its wake-ups per second at the first question and in a
  reply wait with a controller that stays silent (idle_wakeups.py);
- for cncsend, with standard input the terminal, a file at its end and
  /dev/null (paced mode), and writing its run record (CNCSEND_LOG, fast
  mode), with the record's cost as a ratio of CPU per line;
- cncsend's peak resident size for a small and a big job, and the terminal
  bytes it writes per job line.

The fixed costs of a run (cncsend's questions and its three-second
countdown, a sender's start-up) are taken out: each figure is the
difference between a run of N lines and a run of an empty job, so the
figures describe the transfer itself. cncsend's CPU is counted from its
transfer screen on (the scheduler's count of the process, read from /proc
when the screen appears), so the countdown's uneven cost does not add its
noise to a short paced job's few lines. Each is shown as the median with the
repetitions' min-max, the empty run beside it; a difference that is not
above the noise (repetitions.py) ends the script without a figure.

Modes: fast (cncsim answers at once) and paced (cncsim paces both
directions like a line of 9600 baud).
"""
import argparse
import contextlib
import fcntl
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

import repetitions
from repetitions import cell, check_reps, differences, per_repetition

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("CNCSEND_BUILD_DIR") or os.path.join(HERE, "..", "build")
CNCSEND = os.path.join(BUILD, "src", "app", "cncsend")
CNCSIM = os.path.join(BUILD, "tools", "cncsim", "cncsim")
REFERENCE = os.path.join(BUILD, "bench", "reference_sender")
RUSAGE_OF = os.path.join(HERE, "rusage_of.py")
PYSERIAL = os.path.join(HERE, "pyserial_sender.py")

ANSWERS = b"0\r\n0\r\n0\r\n0\r\n\r\n"
# What cncsend asks on the terminal, and what the operator types.
DIALOGUE = [(b"Verschiebung in x", b"0\r"), (b"Verschiebung in y", b"0\r"),
            (b"Verschiebung in z", b"0\r"), (b"Spindeldrehzahl", b"0\r"),
            (b"weiter ..", b"\r")]
TRANSFER_MARK = b"abgearbeitet:"
CURSOR_QUERY = b"\x1b[6n"


def job_bytes(lines):
    """Lines of 30 bytes (CR LF not counted), each one different."""
    return b"".join((b"@0A%07d,3000,0,3000,0,3000,0,3" % i)[:30] + b"\r\n" for i in range(lines))


@contextlib.contextmanager
def job_folder(exe, lines, prefix):
    """A fresh folder with a copy of cncsend (`cncsend`) and its down.cfg,
    an empty job (`empty.nc`) and a job of `lines` lines (`job.nc`);
    removed afterwards."""
    workdir = tempfile.mkdtemp(prefix=prefix)
    try:
        shutil.copy2(exe, os.path.join(workdir, "cncsend"))
        with open(os.path.join(workdir, "down.cfg"), "wb") as f:
            f.write(b"1,1,1\r\n")
        for name, count in (("empty.nc", 0), ("job.nc", lines)):
            with open(os.path.join(workdir, name), "wb") as f:
                f.write(job_bytes(count))
        yield workdir
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


# Debian's python3-serial lives with the system's Python.
PYSERIAL_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
# Run without PYTHONPATH: the test harness's folder (tests/) holds a folder
# named serial, which Python would import as an empty namespace package.
PYSERIAL_ARGV = [PYSERIAL_PYTHON, "-E"]


# cncsend writing its run record (CNCSEND_LOG) to a file in the bench folder.
RECORDING = "cncsend, CNCSEND_LOG"


def pyserial_available():
    return subprocess.run([*PYSERIAL_ARGV, "-c", "import serial"],
                          capture_output=True).returncode == 0


def descendant_named(ancestor, name):
    """The pid of a process called `name` below `ancestor`, or None."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(entry)] = (int(stat[stat.rindex(")") + 2:].split()[1]), comm)
    for pid, (_, comm) in parents.items():
        if comm != name:
            continue
        up = pid
        while up in parents and up > 1:
            up = parents[up][0]
            if up == ancestor:
                return pid
    return None


def cpu_seconds_so_far(pid):
    """The CPU seconds a running process has used (the scheduler's own
    count, to the microsecond), or None where the kernel does not tell."""
    try:
        with open(f"/proc/{pid}/sched") as f:
            for row in f:
                if row.startswith("se.sum_exec_runtime"):
                    return float(row.split(":")[1]) / 1000
    except OSError:
        pass
    return None


def run_on_pty(argv, cwd, stdin_mode, dialogue, timeout, at_transfer=None):
    """Runs argv with its output on a fresh pseudo-terminal, answering the
    dialogue when standard input is the terminal. Returns the exit code and
    the terminal bytes written after the transfer began. `at_transfer` is
    called with the run's pid when the transfer screen appears."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    if stdin_mode == "tty":
        stdin = slave
    elif stdin_mode == "file":
        path = os.path.join(cwd, "answers.txt")
        with open(path, "wb") as f:
            f.write(ANSWERS)
        stdin = open(path, "rb")
    else:
        stdin = open(os.devnull, "rb")
    env = dict(os.environ, LANG="C", LC_ALL="C", TERM="xterm")
    # The terminal becomes the run's controlling terminal, as in a login
    # session, so the program finds itself in the foreground.
    proc = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=slave, stderr=slave,
                            start_new_session=True, env=env,
                            preexec_fn=lambda: fcntl.ioctl(1, termios.TIOCSCTTY, 0))
    os.close(slave)
    if stdin_mode != "tty":
        stdin.close()
    steps = list(dialogue) if stdin_mode == "tty" else []
    out = bytearray()
    searched = 0
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.5)
            if not ready:
                if proc.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break  # every writer has closed the terminal
            if not chunk:
                break
            if at_transfer is not None and TRANSFER_MARK in out[-len(TRANSFER_MARK):] + chunk:
                at_transfer(proc.pid)
                at_transfer = None
            out += chunk
            # The terminal answers where its cursor is.
            for _ in range(chunk.count(CURSOR_QUERY)):
                os.write(master, b"\x1b[1;1R")
            while steps:
                at = out.find(steps[0][0], searched)
                if at < 0:
                    break
                searched = at + len(steps[0][0])
                os.write(master, steps.pop(0)[1])
        else:
            proc.kill()
            raise RuntimeError(f"{argv} did not end in {timeout} s:\n{bytes(out[-500:])}")
        status = proc.wait(timeout=10)
    finally:
        os.close(master)
    mark = out.find(TRANSFER_MARK)
    transfer_bytes = len(out) - mark - len(TRANSFER_MARK) if mark >= 0 else 0
    return status, transfer_bytes


class Bench:
    def __init__(self, reps):
        self.reps = reps
        self.dir = tempfile.mkdtemp(prefix="cncsend-bench-")
        shutil.copy2(CNCSEND, os.path.join(self.dir, "cncsend"))
        with open(os.path.join(self.dir, "down.cfg"), "wb") as f:
            f.write(b"1,1,1\r\n")
        self.jobs = {}

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def job(self, lines):
        if lines not in self.jobs:
            name = f"job{lines}.nc"
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(job_bytes(lines))
            self.jobs[lines] = name
        return self.jobs[lines]

    def sender_argv(self, sender, job):
        if sender == "cncsend":
            return [os.path.join(self.dir, "cncsend"), job]
        if sender == RECORDING:
            # env execs cncsend in the same process: its rusage is cncsend's.
            record = os.path.join(self.dir, "record.log")
            return ["env", f"CNCSEND_LOG={record}", os.path.join(self.dir, "cncsend"), job]
        if sender == "reference":
            return [REFERENCE, job]
        return [*PYSERIAL_ARGV, PYSERIAL, job]

    def once(self, sender, lines, paced, stdin_mode="tty"):
        """One run: (cpu seconds, wall seconds, peak KiB, terminal bytes,
        context switches, cpu seconds before the transfer screen). cncsend's
        questions and countdown cost more CPU, and less evenly, than a short
        job's lines: taken at the transfer screen, they stay out of the
        line's cost instead of adding their noise to it."""
        usage = os.path.join(self.dir, "usage.txt")
        argv = [CNCSIM, "--summary", os.path.join(self.dir, "summary.txt"),
                *(["--baud", "9600"] if paced else []), "--",
                sys.executable, RUSAGE_OF, usage, *self.sender_argv(sender, self.job(lines))]
        dialogue = DIALOGUE if sender in ("cncsend", RECORDING) else []
        timeout = 60 + lines * (0.1 if paced else 0.002)
        before = []

        def note_cpu(pid):
            found = descendant_named(pid, "cncsend")
            cpu = cpu_seconds_so_far(found) if found else None
            if cpu is not None:
                before.append(cpu)

        watch = note_cpu if sender in ("cncsend", RECORDING) else None
        status, terminal = run_on_pty(argv, self.dir, stdin_mode, dialogue, timeout, watch)
        if status != 0:
            raise RuntimeError(f"{sender} ended with {status} ({lines} lines)")
        with open(usage) as f:
            user, system, wall, rss, switches = (float(v) for v in f.read().split())
        return user + system, wall, rss, terminal, switches, before[0] if before else 0.0

    def transfer(self, sender, lines, paced, stdin_mode="tty"):
        """The differences between a job of `lines` and an empty one."""
        return self.transfers([sender], lines, paced, stdin_mode)[sender]

    def transfers(self, senders, lines, paced, stdin_mode="tty"):
        """transfer() of several senders, their runs taking turns, so that a
        change in the machine's load falls on all of them alike."""
        runs = {sender: [] for sender in senders}
        for _ in range(self.reps):
            for sender in senders:
                empty = self.once(sender, 0, paced, stdin_mode)
                full = self.once(sender, lines, paced, stdin_mode)
                runs[sender].append((empty, full))
        mode = f"{'paced' if paced else 'fast'}, stdin {stdin_mode}"
        return {sender: self.summary(f"{sender} ({mode}, {lines} lines)", runs[sender], lines)
                for sender in senders}

    @staticmethod
    def summary(label, runs, lines):
        """Per repetition: CPU seconds, wall seconds and context switches
        of the transfer (checked against the noise), and the empty run's
        medians."""
        empty, full = zip(*runs)
        cpu = differences(f"{label}: CPU seconds", [e[0] - e[5] for e in empty],
                          [f[0] - f[5] for f in full])
        wall = differences(f"{label}: wall seconds", [e[1] for e in empty],
                           [f[1] for f in full])
        switches = differences(f"{label}: context switches", [e[4] for e in empty],
                               [f[4] for f in full])
        return {"label": label, "lines": lines, "cpu": cpu, "wall": wall, "switches": switches,
                "empty_cpu": statistics.median(e[0] for e in empty),
                "empty_wall": statistics.median(e[1] for e in empty),
                "terminal": ([e[3] for e in empty], [f[3] for f in full])}


def print_table(title, rows, reference):
    print(f"\n{title}; medians (min-max)")
    print(f"  {'sender':<27}{'lines/s':<22}{'CPU us/line':<20}{'CPU % wall':<20}"
          f"{'x ref CPU/line':<20}{'wake-ups/s':<22}empty run")
    for name, r in rows:
        lines = r["lines"]
        # Ratios are taken per repetition: the senders' runs take turns.
        cells = [cell(per_repetition(lambda w: lines / w, r["wall"]), ".0f"),
                 cell(per_repetition(lambda c: c / lines * 1e6, r["cpu"]), ".1f"),
                 cell(per_repetition(lambda c, w: c / w * 100, r["cpu"], r["wall"]), ".2f"),
                 cell(per_repetition(lambda c, ref: c / ref, r["cpu"], reference["cpu"]),
                      ".2f"),
                 cell(per_repetition(lambda s, w: s / w, r["switches"], r["wall"]), ".0f")]
        print(f"  {name:<27}{cells[0]:<22}{cells[1]:<20}{cells[2]:<20}{cells[3]:<20}{cells[4]:<22}"
              f"{r['empty_wall']:.3f} s, CPU {r['empty_cpu'] * 1e3:.1f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--fast-lines", type=int, default=20000)
    parser.add_argument("--paced-lines", type=int, default=300)
    parser.add_argument("--big-lines", type=int, default=1000000)
    parser.add_argument("--quick", action="store_true",
                        help="small sizes and two repetitions, to try the script")
    parser.add_argument("--fast-only", action="store_true",
                        help="only the fast controller and the system calls per line")
    args = parser.parse_args()
    if args.quick:
        args.reps, args.fast_lines, args.paced_lines, args.big_lines = 2, 10000, 100, 20000
    check_reps(args.reps)
    for program in (CNCSEND, CNCSIM, REFERENCE):
        if not os.path.exists(program):
            sys.exit(f"{program} is missing: build first (cmake --build build)")

    senders = ["cncsend", "reference"] + (["pyserial"] if pyserial_available() else [])
    bench = Bench(args.reps)
    try:
        print(f"{os.cpu_count()} processors, {args.reps} repetitions, medians; "
              f"fixed start-up costs (questions, countdown) taken out")
        if "pyserial" not in senders:
            print("pyserial not installed (python3-serial): left out")

        fast_senders = senders[:1] + [RECORDING] + senders[1:]
        fast = bench.transfers(fast_senders, args.fast_lines, False)
        print_table(f"fast controller (answers at once), {args.fast_lines} lines of 30 bytes",
                    [(s, fast[s]) for s in fast_senders], fast["reference"])
        print("  the record's cost: CPU per line with CNCSEND_LOG / without = "
              + cell(per_repetition(lambda r, c: r / c, fast[RECORDING]["cpu"],
                                    fast["cncsend"]["cpu"]), ".2f"))

        if shutil.which("tmux"):
            import idle_wakeups  # in a tmux pane, as the end-to-end tests run it
            idle_wakeups.report()
        else:
            print("tmux not installed: wake-ups at a question and in a reply wait left out")
        if shutil.which("strace"):
            import syscalls_per_line  # it builds on this script's runner
            syscalls_per_line.report(args.fast_lines)
        else:
            print("strace not installed: system calls per line left out")
        if not args.fast_only:
            paced_and_sizes(bench, senders, fast, args)
    finally:
        bench.close()
    repetitions.finish()


def paced_and_sizes(bench, senders, fast, args):
    """The paced table, cncsend's peak resident size and terminal bytes."""
    paced_rows = []
    for s in senders:
        modes = ["tty", "file", "null"] if s == "cncsend" else ["tty"]
        for mode in modes:
            label = s if s != "cncsend" else {
                "tty": "cncsend, stdin terminal", "file": "cncsend, stdin file at end",
                "null": "cncsend, stdin /dev/null"}[mode]
            paced_rows.append((label, bench.transfer(s, args.paced_lines, True, mode)))
    reference = next(r for name, r in paced_rows if name == "reference")
    print_table(f"paced controller (9600 baud), {args.paced_lines} lines of 30 bytes",
                paced_rows, reference)

    small = bench.once("cncsend", 1000, False)
    big = bench.once("cncsend", args.big_lines, False)
    print(f"\ncncsend peak resident size: {small[2] / 1024:.1f} MiB for 1000 lines, "
          f"{big[2] / 1024:.1f} MiB for {args.big_lines} lines")
    empty, full = fast["cncsend"]["terminal"]
    terminal = differences("cncsend terminal bytes", empty, full)
    per_line = per_repetition(lambda b: b / args.fast_lines, terminal)
    print(f"cncsend terminal output: {cell(per_line, '.1f')} bytes per job line "
          f"(progress and reply; empty run {statistics.median(empty):.0f} bytes)")


if __name__ == "__main__":
    main()
