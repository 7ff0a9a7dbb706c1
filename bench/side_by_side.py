"""The Linux build and another build (the Windows one under Wine) in the same
run: CPU of a paced transfer, and wake-ups while a reply is held back.

    CNCSEND_EXE=build-win64/src/app/cncsend.exe \\
    CNCSEND_RUNNER=tools/wine/cncsend-wine WINEPREFIX=... \\
        PYTHONPATH=tests python3 bench/side_by_side.py [--lines N] [--reps N]

Each build sends a job of N lines of 30 bytes to cncsim at 9600 baud in a
tmux pane, the questions answered as an operator would. Its CPU (user and
system of the process and its children) less that of an empty job, as a
share of the transfer's wall time, is the median of --reps pairs of runs,
with their min-max and the empty run's medians; a difference that is not
above the noise (repetitions.py) reads "noise" and the script ends with
exit code 1. Under
Wine the server process works for the program too: its CPU over the same
runs is shown beside it.

Wake-ups: cncsim holds back the reply to the first job line; the context
switches of every thread of the program's process over 3 seconds, per
second (and the Wine server's, for the Windows build, beside its own rate
with no program running: Wine's services keep it busy). Without
CNCSEND_EXE only the Linux build runs. A process that is not found, or a
run that fails, ends the script without a figure.
"""
import argparse
import atexit
import os
import statistics
import subprocess
import sys
import time

from harness import job_run
from harness.job_run import CNCSIM, JobRun, preparation
import repetitions
from repetitions import cell, check_reps, differences, per_repetition

HERE = os.path.dirname(os.path.abspath(__file__))

RUSAGE_OF = os.path.join(HERE, "rusage_of.py")
HOLD_SECONDS = 3.0


def job_bytes(lines):
    return b"".join((b"@0A%07d,3000,0,3000,0,3000,0,3" % i)[:30] + b"\r\n" for i in range(lines))


def wineserver_pid():
    """The Wine server of WINEPREFIX, for a build that runs under Wine
    (None for one that does not); the script ends when there is none."""
    if not job_run.RUNNER:
        return None
    found = subprocess.run(["pgrep", "-x", "wineserver64"], capture_output=True, text=True)
    wanted = f"WINEPREFIX={os.environ.get('WINEPREFIX', '')}".encode()
    for pid in found.stdout.split():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            pass
    sys.exit(f"no Wine server of WINEPREFIX={os.environ.get('WINEPREFIX', '')} is running: "
             "nothing to measure")


def cpu_of(pid):
    """User and system seconds of one process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError as error:
        sys.exit(f"process {pid} to measure is not there: {error}")
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def switches_of(pid):
    """Context switches of all threads of a process, voluntary or not."""
    total = job_run.context_switches(pid)
    if total is None:
        sys.exit(f"process {pid} to measure is not there")
    return total


def use_build(exe, runner):
    job_run.CNCSEND = exe
    job_run.RUNNER = runner


def transfer(lines):
    """(program CPU s, wall s, server CPU s or None) of one paced transfer."""
    run = JobRun(job=job_bytes(lines), simulator=False)
    usage = os.path.join(run.dir, "usage.txt")
    run.pane.argv = [CNCSIM, "--baud", "9600", "--", sys.executable, RUSAGE_OF, usage,
                     *job_run.RUNNER, run.exe, "job.nc"]
    server = wineserver_pid()
    server_before = cpu_of(server) if server else None
    with run:
        run.answer(0, 0, 0, 0)
        run.pane.wait_for("weiter ..\n?")
        run.pane.send_keys("Enter")
        status = run.exit_status(timeout=lines * 0.2 + 60)
        if status != 0:
            sys.exit(f"the transfer of {lines} lines ended with exit code {status}; no figure")
        with open(usage) as f:
            user, system, wall, _, _ = (float(v) for v in f.read().split())
    return user + system, wall, cpu_of(server) - server_before if server else None


def paced_share(lines, reps):
    """Spreads of (program %, server % or "-") of the wall time, empty job
    taken out, and the empty run's medians (wall s, program CPU s)."""
    empty, full = zip(*((transfer(0), transfer(lines)) for _ in range(reps)))

    def less_empty(what, field):
        return differences(f"{what} ({lines} lines)", [e[field] for e in empty],
                           [f[field] for f in full])

    def share(cpu, wall):
        return cpu / wall * 100

    wall = less_empty("wall seconds", 1)
    program = per_repetition(share, less_empty("CPU seconds", 0), wall)
    server = "-"  # no Wine server: nothing to show
    if empty[0][2] is not None:
        server = per_repetition(share, less_empty("Wine server CPU seconds", 2), wall)
    return program, server, (statistics.median(e[1] for e in empty),
                             statistics.median(e[0] for e in empty))


def held_wakeups():
    """(program, server, idle server) context switches per second while a
    reply is held; the server's own when no program runs, for comparison."""
    server = wineserver_pid()
    idle = switches_of(server) if server else None
    time.sleep(HOLD_SECONDS)
    idle = (switches_of(server) - idle) / HOLD_SECONDS if server else None
    first_job_line = len(preparation()) + 1
    with JobRun(job=b"L1\r\nL2\r\n", cncsim_options=["--reply", f"{first_job_line}="]) as run:
        run.answer(0, 0, 0, 0)
        run.pane.wait_for("weiter ..\n?")
        run.pane.send_keys("Enter")
        run.pane.wait_for("abgearbeitet")
        time.sleep(1.0)
        pid = run.pid()
        before = switches_of(pid), switches_of(server) if server else None
        time.sleep(HOLD_SECONDS)
        after = switches_of(pid), switches_of(server) if server else None
        run.pane.send_keys("Escape")
        status = run.exit_status(timeout=5)
        if status != 0:
            sys.exit(f"the run with a reply held back ended with exit code {status}; no figure")
    rates = ["-" if b is None else (a - b) / HOLD_SECONDS for a, b in zip(after, before)]
    return (*rates, "-" if idle is None else idle)


def shown(value, spec):
    """A figure; "-" where there is no Wine server, "noise" where the
    difference was not above the noise."""
    return value if value == "-" else cell(value, spec)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lines", type=int, default=300)
    parser.add_argument("--reps", type=int, default=3)
    args = parser.parse_args()
    check_reps(args.reps)
    other = os.environ.get("CNCSEND_EXE")
    builds = [("Linux", job_run.build_path("src", "app", "cncsend"), [])]
    if other:
        builds.append(("other", os.path.abspath(other), list(job_run.RUNNER)))
    print(f"{args.lines} lines at 9600 baud, {args.reps} repetitions, medians (min-max); "
          f"wake-ups over {HOLD_SECONDS:.0f} s with a reply held back")
    print(f"  {'build':<44}{'CPU % wall':<20}{'server %':<20}{'wake-ups/s':>11}"
          f"{'server/s':>10}{'idle/s':>8}  empty run")
    if job_run.RUNNER:
        # One Wine server for the whole run: one that ends when its last
        # program does would take its counts with it.
        wineserver = os.environ.get("WINESERVER", "/usr/lib/wine/wineserver")
        subprocess.Popen([wineserver, "-p"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        atexit.register(subprocess.run, [wineserver, "-k"], capture_output=True)
        time.sleep(1.0)
    for label, exe, runner in builds:
        use_build(exe, runner)
        if runner:
            label = " ".join(os.path.basename(w) for w in [*runner, exe])
        share, server_share, (empty_wall, empty_cpu) = paced_share(args.lines, args.reps)
        wakeups, server_wakeups, idle = held_wakeups()
        print(f"  {label:<44}{shown(share, '.2f'):<20}{shown(server_share, '.2f'):<20}"
              f"{wakeups:>11.1f}{shown(server_wakeups, '.1f'):>10}{shown(idle, '.1f'):>8}"
              f"  {empty_wall:.2f} s, CPU {empty_cpu * 1e3:.1f} ms", flush=True)
    repetitions.finish()


if __name__ == "__main__":
    main()
