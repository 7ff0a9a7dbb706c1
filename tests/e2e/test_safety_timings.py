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
import tempfile
import time

from harness.controller import Controller
from harness.job_run import CUTTER, JobRun, preparation
from harness.runner import run_tests

JOB = [b"J1", b"J2", b"J3"]
# Line numbers on the wire: the preparation commands, then the job.
SPINDLE_ON = len(preparation())
FIRST_JOB_LINE = SPINDLE_ON + 1
HOLD = 1.0  # seconds each pause is watched before Enter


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
    controller = Controller.on_pty().serve({n: reply for n, (reply, _) in errors.items()})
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
            assert controller.received()[0] == preparation() + JOB + [b"@0B 65530,0"]
    finally:
        controller.hang_up()
    with open(record, "rb") as f:
        pauses = re.findall(rb"pause at (.*) reply \"(.*)\" enter after", f.read())
    commands = preparation()
    assert pauses == [(b'command "' + commands[n - 1] + b'"', shown)
                      for n, (_, shown) in errors.items() if n < FIRST_JOB_LINE] + \
        [(b"line 1", b"1")], pauses


if __name__ == "__main__":
    run_tests(globals())
