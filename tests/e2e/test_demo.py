"""make demo as a newcomer meets it (tools/demo/demo.py): a line that says
what to type before the first question, and after the transfer cncsim's
summary on a line of its own and the demo's account of the run.

    PYTHONPATH=tests python3 tests/e2e/test_demo.py    (after make build)
"""
import os
import shutil
import sys
import tempfile

from harness.job_run import CNCSEND, CNCSIM, CUTTER, UNDER_WINE, TmuxPane
from harness.runner import Skip, run_tests

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DEMO = os.path.join(ROOT, "tools", "demo", "demo.py")
INSTRUCTION = "Type 10, -5, 3 and 800, each with Enter, then Enter at the cutter height."
with open(os.path.join(ROOT, "examples", "demo.job"), "rb") as job:
    JOB_LINES = len(job.read().splitlines())


def run_demo(escape):
    """The screen after the demo, its exit code and the lines of its log."""
    build = tempfile.mkdtemp(prefix="cncsend-demo-")
    try:
        for path, program in (("src/app/cncsend", CNCSEND), ("tools/cncsim/cncsim", CNCSIM)):
            os.makedirs(os.path.join(build, os.path.dirname(path)))
            shutil.copy2(program, os.path.join(build, path))
        with TmuxPane([sys.executable, DEMO, build], cwd=build) as pane:
            pane.wait_for("Verschiebung in x ?")
            assert pane.screen()[:2] == [INSTRUCTION, "Verschiebung in x ?"], pane.screen()
            for question, value in (("x", "10"), ("y", "-5"), ("z", "3"), ("", "800")):
                pane.wait_for(f"Verschiebung in {question} ?" if question else "Spindeldrehzahl ?")
                pane.wait_until_reading()
                pane.send_keys(value, "Enter")
            pane.wait_for(CUTTER + "\n?")
            pane.send_keys("Enter")
            if escape:
                pane.wait_for("abgearbeitet")
                pane.send_keys("Escape")
            status = pane.exit_status(timeout=30)
            with open(os.path.join(build, "demo-received.log"), "rb") as f:
                return pane.screen(), status, f.read().splitlines()
    finally:
        shutil.rmtree(build, ignore_errors=True)


def test_the_demo_says_what_to_type_and_what_came_of_it():
    if UNDER_WINE:
        raise Skip("make demo runs the Linux build")
    rows, status, log = run_demo(escape=False)
    assert status == 0, rows
    assert len(log) == 6 + JOB_LINES + 1, len(log)
    # Below the transfer screen, each on its own line.
    assert rows[12].startswith(f"cncsim: lines {len(log)}, error replies 0, seconds "), rows
    assert rows[14:21] == [
        "The demo's result:",
        f"  job lines sent:      {JOB_LINES} of {JOB_LINES}, accepted (answer 0): {JOB_LINES}",
        "  error replies:       0",
        "  spindle-off sent:    yes",
        "  cncsend's exit code: 0",
        "  what the controller received, line by line: demo-received.log",
        ""], rows


def test_the_demo_ended_by_escape_tells_so():
    if UNDER_WINE:
        raise Skip("make demo runs the Linux build")
    rows, status, log = run_demo(escape=True)
    assert status == 0, rows
    sent = len(log) - 6
    assert 0 < sent < JOB_LINES, sent
    assert f"  job lines sent:      {sent} of {JOB_LINES}, accepted (answer 0): {sent}" in rows, rows
    assert "  spindle-off sent:    no" in rows, rows


if __name__ == "__main__":
    run_tests(globals())
