"""The waits that keep the operator safe, judged on the wire: the test plays
the controller on a pseudo-terminal and notes when every byte arrives.
The first job line follows the spindle-on command by the three-second
countdown; every pause for Enter (the cutter height, an error reply to a
preparation command, an error reply to a job line) holds the line still
until Enter; a CR, an LF or a NUL is an error reply like any other byte
but "0".

    PYTHONPATH=tests python3 tests/e2e/test_safety_timings.py    (after make build)
"""
import os
import re
import select
import tempfile
import threading
import time

from harness.job_run import CUTTER, JobRun, preparation
from harness.runner import run_tests

JOB = [b"J1", b"J2", b"J3"]
# Line numbers on the wire: the preparation commands, then the job.
SPINDLE_ON = len(preparation())
FIRST_JOB_LINE = SPINDLE_ON + 1
HOLD = 1.0  # seconds each pause is watched before Enter


class WireController:
    """Answers every line ended by CR LF with "0", or with the bytes given
    for its number; keeps the arrival time of every byte that came and the
    time each reply went out."""

    def __init__(self, replies):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        self.replies = replies
        self.lock = threading.Lock()
        self.arrivals = []  # (time, bytes)
        self.lines = []  # (time the line's last byte came, line)
        self.replied = {}  # line number: time the reply went out
        self.stopped = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        pending = b""
        while not self.stopped:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                time.sleep(0.01)  # no program has the line open (yet, or any more)
                continue
            now = time.monotonic()
            with self.lock:
                self.arrivals.append((now, data))
            pending += data
            while b"\r\n" in pending:
                line, pending = pending.split(b"\r\n", 1)
                with self.lock:
                    self.lines.append((now, line))
                    number = len(self.lines)
                os.write(self.master, self.replies.get(number, b"0"))
                with self.lock:
                    self.replied[number] = time.monotonic()

    def stop(self):
        self.stopped = True
        self.thread.join()
        os.close(self.master)

    def received(self):
        with self.lock:
            return [line for _, line in self.lines]

    def wait_replied(self, number, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                if number in self.replied:
                    return self.replied[number]
            time.sleep(0.01)
        raise AssertionError(f"line {number} got no reply; lines: {self.received()}")

    def bytes_after(self, moment):
        with self.lock:
            return b"".join(data for when, data in self.arrivals if when > moment)

    def first_arrival_after(self, moment):
        with self.lock:
            return min(when for when, _ in self.arrivals if when > moment)


def hold_and_press_enter(run, controller, number, what):
    """The pause after the reply to line `number`: nothing may go out before
    Enter, and the next line must go out after it."""
    replied = controller.wait_replied(number)
    time.sleep(HOLD)
    early = controller.bytes_after(replied)
    assert early == b"", f"{what}: {early!r} went out before Enter"
    run.pane.send_keys("Enter")
    controller.wait_replied(number + 1)


def test_pauses_hold_the_line_and_the_countdown_keeps_three_seconds():
    # Each control byte answers another preparation command; the first job
    # line draws an error too.
    errors = {1: (b"\r", b"\\r"), 2: (b"\n", b"\\n"), 3: (b"\x00", b"\\x00"),
              FIRST_JOB_LINE: (b"1", b"1")}
    controller = WireController({n: reply for n, (reply, _) in errors.items()})
    record = os.path.join(tempfile.mkdtemp(prefix="cncsend-timings-"), "run.log")
    env = {"CNCSEND_COM1": controller.path, "CNCSEND_LOG": record}
    try:
        with JobRun(job=b"".join(line + b"\r\n" for line in JOB), env=env,
                    simulator=False) as run:
            run.answer(0, 0, 0, 0)
            for number, what in ((1, "CR reply"), (2, "LF reply"), (3, "NUL reply")):
                hold_and_press_enter(run, controller, number, what)
            run.pane.wait_for(CUTTER + "\n?")
            hold_and_press_enter(run, controller, SPINDLE_ON - 1, "cutter height")
            spindle_on = controller.wait_replied(SPINDLE_ON)
            controller.wait_replied(FIRST_JOB_LINE)
            countdown = controller.first_arrival_after(spindle_on) - spindle_on
            assert countdown >= 3.0, f"the first job line came {countdown:.3f} s after spindle on"
            hold_and_press_enter(run, controller, FIRST_JOB_LINE, "job line error")
            assert run.exit_status() == 0
            # Nothing sent twice, nothing lost.
            assert controller.received() == preparation() + JOB + [b"@0B 65530,0"]
    finally:
        controller.stop()
    with open(record, "rb") as f:
        pauses = re.findall(rb"pause at (.*) reply \"(.*)\" enter after", f.read())
    commands = preparation()
    assert pauses == [(b'command "' + commands[n - 1] + b'"', shown)
                      for n, (_, shown) in errors.items() if n < FIRST_JOB_LINE] + \
        [(b"line 1", b"1")], pauses


if __name__ == "__main__":
    run_tests(globals())
