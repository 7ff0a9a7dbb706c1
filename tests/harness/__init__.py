"""The one Python test harness of cncsend's tests.

    runner.py       runs a script's tests: each bounded by a time limit, skips
                    shown and counted (exit code 77), a test without a check fails
    tmux_pane.py    a real terminal: one tmux server and pane per test
    job_run.py      a whole cncsend run in a pane against cncsim, the simulated
                    controller, and what reached it
    controller.py   the controller a test plays itself (a pseudo-terminal it
                    hangs up, a QEMU guest's serial line)
    assertions_on.py  no test runs with Python's assertions off

The scripts import it as `harness` from the tests/ folder: ctest and the
Makefile run them with PYTHONPATH=<repo>/tests, and so does a run by hand:

    PYTHONPATH=tests python3 tests/e2e/test_demo.py
"""
