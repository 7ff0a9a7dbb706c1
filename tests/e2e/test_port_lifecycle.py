"""The port over its whole life, as operators meet it: free again for the
next cncsend after every end (a signal too), refused naming the program
that holds it, and shared with the far end of a null-modem (socat). Run as
an ordinary user where the tests run as root: root opens past the
exclusive flag that bites every operator.

    PYTHONPATH=tests python3 tests/e2e/test_port_lifecycle.py    (after make build)
"""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness.job_run import CNCSIM, UNDER_WINE, JobRun, finish_preparation, preparation
from harness.runner import Skip, need_program, run_tests

NOBODY = 65534
JOB = [b"G1 X1", b"G1 X2"]
SIGNALS_UNDER_WINE = ("a Windows program has no POSIX signal handlers, and Wine runs no program "
                      "of a user who does not own the prefix")
HOLDERS_UNDER_WINE = ("Wine opens a serial device exclusively for no one: neither a flock nor "
                      "another program's exclusive flag makes the port busy")


def operator():
    """The words that run a command as an ordinary user: none when the tests
    run as one already, setpriv as nobody when they run as root."""
    if os.geteuid() != 0:
        return []
    if not shutil.which("setpriv"):
        raise Skip("the tests run as root and setpriv (util-linux) is missing: no ordinary "
                   "user to run cncsend as")
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def operator_run(port, as_operator):
    """A cncsend run on `port`, as the ordinary user, in a folder of its own."""
    run = JobRun(job=b"".join(line + b"\r\n" for line in JOB), env={"CNCSEND_COM1": port},
                 simulator=False)
    for name in os.listdir(run.dir):
        os.chmod(os.path.join(run.dir, name), 0o755 if name == "cncsend" else 0o644)
    os.chmod(run.dir, 0o755)
    run.pane.argv = [*as_operator, run.exe, "job.nc"]
    return run


class Simulator:
    """cncsim serving a pseudo-terminal of its own, as the ordinary user,
    with its log in a file of that user's."""

    def __init__(self, as_operator):
        self.folder = tempfile.mkdtemp(prefix="cncsend-port-")
        os.chmod(self.folder, 0o777)
        self.log = os.path.join(self.folder, "received.log")
        self.process = subprocess.Popen([*as_operator, CNCSIM, "--log", self.log],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        self.path = self.process.stdout.readline().strip()

    def received(self):
        with open(self.log, "rb") as f:
            return [line.split(b"\t")[1] for line in f.read().splitlines()]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)


@contextlib.contextmanager
def operator_line(under_wine):
    """The ordinary user's words and a simulator serving as that user. Under
    Wine the test is skipped, `under_wine` saying why."""
    if UNDER_WINE:
        raise Skip(under_wine)
    as_operator = operator()
    simulator = Simulator(as_operator)
    try:
        yield as_operator, simulator
    finally:
        simulator.stop()


def test_after_each_end_signal_the_next_cncsend_opens_the_port():
    # A simulator keeps the pseudo-terminal open, and with it any flag a
    # run left on the line. Each run is ended by the next signal at the
    # first question; the run after it must get the port, and the last
    # sends a whole job.
    with operator_line(SIGNALS_UNDER_WINE) as (as_operator, simulator):
        for ended_by in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, None):
            with operator_run(simulator.path, as_operator) as run:
                run.pane.wait_for("Verschiebung in x ?")
                assert "kann nicht" not in run.pane.flat(), (ended_by, run.pane.screen())
                if ended_by is None:
                    run.answer(0, 0, 0, 0)
                    finish_preparation(run)
                    assert run.exit_status() == 0
                else:
                    run.pane.wait_until_reading()
                    os.kill(run.pid(), ended_by)
                    assert run.exit_status(timeout=3) == 128 + ended_by, ended_by
        assert simulator.received() == preparation() + JOB + [b"@0B 65530,0"]


def start_holder(words, as_operator):
    """A program that holds the port; returns once it says "held"."""
    holder = subprocess.Popen([*as_operator, *words], stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline().strip() == "held", words
    return holder


def test_a_port_held_by_another_program_is_refused_naming_it():
    # flock as picocom and tio take it; the exclusive flag of a program that
    # takes no lock. The lock holder runs as root where the tests do: as
    # another user's program it is named all the same.
    with operator_line(HOLDERS_UNDER_WINE) as (as_operator, simulator):
        check_holders_named(as_operator, simulator)


def check_holders_named(as_operator, simulator):
    take_exclusive = ("import fcntl, os, sys, termios, time; "
                      "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY); "
                      "fcntl.ioctl(fd, termios.TIOCEXCL); print('held', flush=True); "
                      "time.sleep(30)")
    holders = [
        ("lock", ["flock", simulator.path, "-c", "echo held; exec sleep 30"], []),
        ("exclusive flag", [sys.executable, "-c", take_exclusive, simulator.path], as_operator),
    ]
    need_program("flock", "util-linux")
    for what, words, holder_user in holders:
        holder = start_holder(words, holder_user)
        try:
            with open(f"/proc/{holder.pid}/comm") as f:
                name = f.read().strip()
            with operator_run(simulator.path, as_operator) as run:
                assert run.exit_status() == 1, what
                screen = run.pane.flat()
                assert f"Die Schnittstelle COM1 ({simulator.path}) kann nicht geöffnet " \
                       f"werden: Device or resource busy ({name}, Prozess {holder.pid})" \
                       in screen, (what, run.pane.screen())
                assert "Verschiebung" not in screen
        finally:
            holder.kill()
            holder.wait(timeout=10)
    assert simulator.received() == []


def test_a_whole_job_through_a_socat_pty_pair():
    # socat keeps the master and the slave of each pty open: it is the far
    # end of the line, not a second reader. cncsend on one end, cncsim on
    # the other.
    need_program("socat", "socat")
    folder = tempfile.mkdtemp(prefix="cncsend-socat-")
    ends = [os.path.join(folder, name) for name in ("cncsend-end", "controller-end")]
    socat = subprocess.Popen(["socat", *[f"pty,raw,echo=0,link={end}" for end in ends]])
    try:
        deadline = time.time() + 5
        while not all(os.path.exists(end) for end in ends) and time.time() < deadline:
            time.sleep(0.02)
        port = os.path.realpath(ends[0])
        with JobRun(job=b"".join(line + b"\r\n" for line in JOB), env={"CNCSEND_COM1": port},
                    cncsim_options=["--line", ends[1]]) as run:
            run.answer(1, 2, 3, 800)
            finish_preparation(run)
            assert run.exit_status() == 0, run.pane.screen()
            assert run.received() == preparation(1, 2, 3, 800) + JOB + [b"@0B 65530,0"]
            assert run.pane.row(10).endswith("  100"), run.pane.screen()
    finally:
        socat.terminate()
        socat.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run_tests(globals())
