"""The screen's cursor-position query, on a pseudo-terminal that never
answers it: Ctrl+C while the query waits leaves the terminal's settings as
they were, the wait is bounded, and a terminal that cannot answer (TERM
dumb or unset) is not asked at all. No tmux here: tmux would answer.

    PYTHONPATH=tests python3 tests/e2e/test_cursor_query.py    (after make build)
"""
import fcntl
import os
import select
import shutil
import subprocess
import tempfile
import termios
import time

from harness.job_run import CNCSEND, CNCSIM, UNDER_WINE
from harness.runner import Skip, run_tests

QUERY = b"\x1b[6n"
FIRST_QUESTION = "Verschiebung in x".encode()
WINE = "under Wine the console is Wine's, which asks the terminal itself"


def become_controlled():
    # In the child, after setsid: standard input becomes the controlling
    # terminal, and the child's group its foreground.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class SilentTerminal:
    """cncsend (behind cncsim) as the foreground job of a pseudo-terminal
    whose other side only listens."""

    def __init__(self, term="xterm"):
        self.dir = tempfile.mkdtemp(prefix="cncsend-query-")
        exe = os.path.join(self.dir, "cncsend")
        shutil.copy2(CNCSEND, exe)
        with open(os.path.join(self.dir, "job.nc"), "wb") as f:
            f.write(b"G1\r\n")
        self.master, self.slave = os.openpty()
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("TERM", None)
        if term is not None:
            env["TERM"] = term
        # The settings the terminal starts with: the test's own hold on it
        # reads them before and after.
        self.before = termios.tcgetattr(self.slave)
        self.output = b""
        self.process = subprocess.Popen(
            [CNCSIM, "--", exe, "job.nc"], cwd=self.dir, env=env, stdin=self.slave,
            stdout=self.slave, stderr=self.slave, start_new_session=True,
            preexec_fn=become_controlled)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        os.close(self.master)
        os.close(self.slave)
        shutil.rmtree(self.dir, ignore_errors=True)

    def read_until(self, wanted, timeout=10.0):
        """Reads what the program writes until `wanted` is among it; the time
        that took."""
        start = time.monotonic()
        while wanted not in self.output:
            left = start + timeout - time.monotonic()
            assert left > 0, f"{wanted!r} not written; got {self.output!r}"
            if select.select([self.master], [], [], left)[0]:
                self.output += os.read(self.master, 4096)
        return time.monotonic() - start

    def settings(self):
        return termios.tcgetattr(self.slave)

    def ended(self, timeout=5.0):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return False
        return True


def test_ctrl_c_while_the_cursor_query_waits_leaves_the_settings_as_found():
    if UNDER_WINE:
        raise Skip(WINE)
    with SilentTerminal() as terminal:
        terminal.read_until(QUERY)
        waiting = terminal.settings()
        assert not waiting[3] & termios.ECHO, "the query waits with echo off"
        os.write(terminal.master, b"\x03")  # Ctrl+C
        assert terminal.ended(), "Ctrl+C ends the program"
        assert terminal.settings() == terminal.before


def test_a_terminal_that_never_answers_costs_half_a_second_at_most():
    if UNDER_WINE:
        raise Skip(WINE)
    with SilentTerminal() as terminal:
        terminal.read_until(QUERY)
        waited = terminal.read_until(FIRST_QUESTION)
        assert waited < 0.9, f"the first question came {waited:.2f} s after the query"
        os.write(terminal.master, b"\x03")
        assert terminal.ended()
        assert terminal.settings() == terminal.before


def test_a_dumb_terminal_or_none_is_not_asked():
    if UNDER_WINE:
        raise Skip(WINE)
    for term in ("dumb", None, ""):
        with SilentTerminal(term) as terminal:
            waited = terminal.read_until(FIRST_QUESTION)
            assert QUERY not in terminal.output, term
            assert waited < 0.4, (term, waited)
            os.write(terminal.master, b"\x03")
            assert terminal.ended()
            assert terminal.settings() == terminal.before, term


if __name__ == "__main__":
    run_tests(globals())
