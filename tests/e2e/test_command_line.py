"""The command line: --help and --version alone answer at once, unless a
job file of that name is there; every other command line names a job.

    PYTHONPATH=tests python3 tests/e2e/test_command_line.py    (after make build)
"""
import re

from harness.job_run import JobRun, port_failure_shown
from harness.runner import run_tests

ABSENT_PORT = "/nonexistent/ttyCNC"


def run_with(args, files=None):
    """(exit code, the screen run together) of cncsend with these arguments
    and an absent port: a job taken gets as far as the port."""
    with JobRun(job=None, args=args, files=files, simulator=False,
                env={"CNCSEND_COM1": ABSENT_PORT}) as run:
        status = run.exit_status()
        return status, "\n".join(run.pane.screen())


def test_help_and_version_alone_answer_and_end_with_0():
    status, screen = run_with(["--help"])
    assert status == 0, screen
    assert screen.startswith("usage: cncsend [JOBFILE]\n"), screen
    assert "COM1" in screen and "down.cfg" in screen, screen
    status, screen = run_with(["--version"])
    assert status == 0, screen
    assert re.fullmatch(r"cncsend \d+\.\d+\.\d+\s*", screen), screen


def test_a_file_of_that_name_and_any_other_words_are_a_job():
    # The file is opened as the job: the run goes on to the port.
    for name in ("--help", "--version"):
        status, screen = run_with([name], files={name: b"G1\r\n"})
        assert status == 1, (name, screen)
        assert port_failure_shown(screen.replace("\n", ""), ABSENT_PORT, None), screen
        assert "usage" not in screen and "cncsend 1" not in screen, screen
    for args in (["--help", "job.nc"], ["--version", "--help"]):
        status, screen = run_with(args)
        assert status == 1, (args, screen)
        assert f"Die Auftragsdatei {' '.join(args)} kann nicht geöffnet werden" in \
            screen.replace("\n", ""), screen


if __name__ == "__main__":
    run_tests(globals())
