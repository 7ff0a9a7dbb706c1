"""cncsend's wake-ups while it waits for the operator or for the controller:
its context switches per second at the first question, and in a reply wait
with a controller that stays silent (cncsim holds back the reply to the
first job line), in a tmux pane.

    PYTHONPATH=tests python3 bench/idle_wakeups.py [--seconds S]

Either figure should be 0: nothing but a key, a byte or a signal wakes a
waiting cncsend. The countdown between the two is not measured.
"""
import argparse
import os
import sys
import time

from harness.job_run import JobRun, finish_preparation, preparation, wakeups_per_second

HERE = os.path.dirname(os.path.abspath(__file__))

SETTLE_SECONDS = 0.5  # for what the program did to get to the wait


def measure(seconds):
    """(wake-ups/s at the first question, in a silent reply wait)."""
    first_job_line = len(preparation()) + 1
    with JobRun(job=b"L1\r\nL2\r\n", cncsim_options=["--reply", f"{first_job_line}="]) as run:
        run.pane.wait_for("Verschiebung in x ?")
        run.pane.wait_until_reading()
        time.sleep(SETTLE_SECONDS)
        at_question = wakeups_per_second(run.pid(), seconds)
        run.answer(0, 0, 0, 0)
        finish_preparation(run)
        run.pane.wait_for("abgearbeitet")
        time.sleep(SETTLE_SECONDS)
        in_reply_wait = wakeups_per_second(run.pid(), seconds)
        run.pane.send_keys("Escape")
        status = run.exit_status(timeout=5)
    if status != 0:
        sys.exit(f"the run with a reply held back ended with exit code {status}; no figure")
    return at_question, in_reply_wait


def report(seconds=5.0):
    at_question, in_reply_wait = measure(seconds)
    print(f"cncsend wake-ups a second (context switches over {seconds:.0f} s): "
          f"at the first question {at_question:.1f}, in a reply wait with a silent "
          f"controller {in_reply_wait:.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=5.0)
    report(parser.parse_args().seconds)


if __name__ == "__main__":
    main()
