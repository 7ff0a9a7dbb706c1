"""An idle cncsend does not wake: its context switches (voluntary and not,
every thread, from /proc) over 5 seconds at the first question and over 5
seconds of a reply wait with a controller that stays silent. An operator
may leave a question standing for hours, on a laptop; a controller may
take its time. Above one a second fails; the countdown is not measured.

    PYTHONPATH=tests python3 tests/e2e/test_idle_waits.py    (after make build)
"""
import time

from harness.job_run import JobRun, finish_preparation, preparation, wakeups_per_second
from harness.runner import run_tests

MEASURED_SECONDS = 5.0
MOST_PER_SECOND = 1.0


def settled_rate(run):
    # What the program did to get here (drawing the question, taking the
    # answer) settles first.
    time.sleep(0.5)
    return wakeups_per_second(run.pid(), MEASURED_SECONDS)


def test_at_a_question():
    with JobRun(job=b"G1\r\n") as run:
        run.pane.wait_for("Verschiebung in x ?")
        run.pane.wait_until_reading()
        rate = settled_rate(run)
        assert rate <= MOST_PER_SECOND, f"{rate:.1f} wake-ups a second at a question"
        # Still reading keys after the quiet time.
        run.answer(0, 0, 0, 0)
        finish_preparation(run)
        assert run.exit_status() == 0


def test_in_a_reply_wait_with_a_silent_controller():
    first_job_line = len(preparation()) + 1
    with JobRun(job=b"G1\r\nG2\r\n", cncsim_options=["--reply", f"{first_job_line}="]) as run:
        run.answer(0, 0, 0, 0)
        finish_preparation(run)
        run.pane.wait_for("abgearbeitet")  # the countdown is over
        rate = settled_rate(run)
        assert rate <= MOST_PER_SECOND, f"{rate:.1f} wake-ups a second in a reply wait"
        # Still watching the keyboard.
        run.pane.send_keys("Escape")
        assert run.exit_status(timeout=5) == 0
        assert run.received() == [*preparation(), b"G1"]


if __name__ == "__main__":
    run_tests(globals())
