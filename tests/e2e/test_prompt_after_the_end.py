"""Where the shell's prompt starts after cncsend ends: at the start of the
line below the last row cncsend drew, whether the job ended, Escape ended
it, or a message ended the program, and in a window whose last row it drew.

    PYTHONPATH=tests python3 tests/e2e/test_prompt_after_the_end.py    (after make build)
"""
import subprocess
import time

from harness.job_run import CNCSIM, UNDER_WINE, JobRun, finish_preparation
from harness.runner import Skip, run_tests
from test_keys_at_any_moment import FIRST_JOB_LINE, wait_for_lines

PROMPT = "PROMPT>"
# The shell's prompt after the program, its exit code kept.
AFTER = f'; status=$?; printf "{PROMPT}"; exit $status'
JOB = b"".join(b"G01 X%d\r\n" % i for i in range(300))


def assert_prompt_below_the_drawing(run, expected_status):
    assert run.exit_status() == expected_status
    rows = run.pane.screen()
    used = [number for number, row in enumerate(rows, 1) if row.strip()]
    prompt = used[-1]
    assert rows[prompt - 1] == PROMPT, rows
    assert used[-2] == prompt - 1, rows  # the row above is the program's
    assert run.pane.cursor() == (prompt, len(PROMPT) + 1), run.pane.cursor()
    return rows


def transfer(run):
    run.answer(0, 0, 0, 0)
    finish_preparation(run)


def test_the_prompt_starts_below_the_last_row_drawn():
    if UNDER_WINE:
        raise Skip("a console window's command interpreter starts its prompt on a line "
                   "of its own")
    # The job's end; the job's end where the reply row is the window's last;
    # Escape during the transfer.
    for height, escape in ((25, False), (12, False), (25, True)):
        options = ["--baud", "9600"] if escape else []
        with JobRun(job=JOB, shell_suffix=AFTER, height=height, cncsim_options=options) as run:
            transfer(run)
            if escape:
                wait_for_lines(run, FIRST_JOB_LINE + 20)
                run.pane.send_keys("Escape")
            rows = assert_prompt_below_the_drawing(run, 0)
            # Row 13 below the reply on row 12; in 12 rows the screen
            # scrolled a row up for the prompt.
            title, prompt = (10, 13) if height == 25 else (9, 12)
            assert "abgearbeitet" in rows[title - 1], (height, escape, rows)
            assert rows[prompt - 1] == PROMPT, (height, escape, rows)
    # A message among the shell's lines: the job file is not there.
    with JobRun(job=None, shell_suffix=AFTER) as run:
        rows = assert_prompt_below_the_drawing(run, 1)
        assert rows[0].startswith("Die Auftragsdatei job.nc kann nicht"), rows


def test_the_prompt_starts_below_a_message_in_the_transfer_screen():
    if UNDER_WINE:
        raise Skip("a console window's command interpreter starts its prompt on a line "
                   "of its own")
    # The line is lost while job line 2 awaits its reply: the message
    # stands below the progress, the reply of line 1 to its right.
    simulator = subprocess.Popen([CNCSIM, "--reply", f"{FIRST_JOB_LINE + 1}="],
                                 stdout=subprocess.PIPE, text=True)
    try:
        path = simulator.stdout.readline().strip()
        with JobRun(job=JOB, env={"CNCSEND_COM1": path}, simulator=False,
                    shell_suffix=AFTER) as run:
            transfer(run)
            run.pane.wait_for("abgearbeitet")
            time.sleep(0.3)
            simulator.kill()
            rows = assert_prompt_below_the_drawing(run, 1)
            assert rows[10].startswith("Die Verbindung zur Steuerung ist unterbrochen"), rows
            assert rows[11] == " " * 59 + "0", rows
            assert rows[12] == PROMPT, rows
    finally:
        simulator.kill()
        simulator.wait(timeout=5)


if __name__ == "__main__":
    run_tests(globals())
