"""How every Python test script runs its tests:

    if __name__ == "__main__":
        run_tests(globals())

runs every function test_* and every test method of a unittest.TestCase
class in the script, in name order, and prints one line per test (ok, FAIL
or skip with its reason), then "N passed, N failed, N skipped". The exit
code is 1 when a test failed (or the script has no test at all), 77
(SKIPPED, ctest's SKIP_RETURN_CODE) when none failed and one or more were
skipped, and 0 when every test passed. A script whose tests are made at run
time (a case in each terminal, a scenario in one guest) hands them to
run_all in its own order, and to finish for that closing line and exit code.

Every test is bounded: one still running after its time limit (TEST_TIMEOUT
seconds, CNCSEND_TEST_TIMEOUT overrides it; run_all takes another) fails
with "timed out", and the next one runs. A test may say what it checked with
note("..."), shown on its ok line.

A test that cannot run here raises Skip("why"); one that needs a program
the machine may lack calls need_program("screen", "screen"), which skips
it naming the program and the Debian package that brings it. A test that
ends the script (sys.exit, SystemExit) fails. A test that returns without
having made a single check fails: a check is an assert statement run in a
file of this folder or of the script's (the script or a helper it calls),
or a call of one of unittest's assert methods. The checks are counted by a trace function, so
the scripts keep their plain asserts.

Importing this module ends the script when Python runs without assertions
(python -O, PYTHONOPTIMIZE; see assertions_on.py).
"""
import ast
import functools
import os
import shutil
import signal
import sys
import time
import traceback
import unittest

from harness.assertions_on import refuse_without_assertions

refuse_without_assertions()  # first: no test script runs without assertions

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKED_FOLDERS = {HERE}  # and the folder of the script run_tests runs
UNITTEST_CASE = os.path.abspath(unittest.case.__file__)


# The exit code of a script that skipped tests and failed none: the
# automake convention, which ctest is told of (SKIP_RETURN_CODE).
SKIPPED = 77

# Under ctest's limit for a whole script (300 s), so that a test that hangs
# is named and the tests after it still run.
TEST_TIMEOUT = float(os.environ.get("CNCSEND_TEST_TIMEOUT") or 240)


class Skip(Exception):
    """Raised by a test that cannot run here; the message says why."""


class TimedOut(Exception):
    """Raised in a test that ran past its time limit."""


_notes = []


def note(text):
    """What the running test checked, for its ok line."""
    _notes.append(text)


class TimeLimit:
    """Raises TimedOut in the main thread after `seconds`."""

    def __init__(self, seconds):
        self.seconds = seconds

    def __enter__(self):
        def expired(signum, frame):
            raise TimedOut(f"timed out after {self.seconds:g} s")
        self.previous = signal.signal(signal.SIGALRM, expired)
        signal.setitimer(signal.ITIMER_REAL, self.seconds)
        return self

    def __exit__(self, *exc):
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, self.previous)


def need_program(program, package):
    """Skips the test when `program` is not on the PATH, naming the Debian
    package that brings it."""
    if shutil.which(program) is None:
        raise Skip(f"needs {program}, which is not installed (Debian package {package})")


@functools.lru_cache(maxsize=None)
def assert_lines(filename):
    """The lines where an assert statement starts, in a file of the checked folders."""
    path = os.path.abspath(filename)
    if os.path.dirname(path) not in CHECKED_FOLDERS or not os.path.isfile(path):
        return frozenset()  # also "<string>" and the like
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    return frozenset(node.lineno for node in ast.walk(tree) if isinstance(node, ast.Assert))


@functools.lru_cache(maxsize=None)
def asserts_of(code):
    """The assert lines of one function's own code."""
    return assert_lines(code.co_filename).intersection(line for _, _, line in code.co_lines())


class CheckCounter:
    """Counts the checks made while it is installed as the trace function."""

    def __init__(self):
        self.count = 0

    def __enter__(self):
        sys.settrace(self.call)
        return self

    def __exit__(self, *exc):
        sys.settrace(None)

    def call(self, frame, event, arg):
        code = frame.f_code
        if code.co_filename == UNITTEST_CASE:
            if code.co_name.startswith("assert"):
                self.count += 1
            return None
        lines = asserts_of(code)
        if not lines:
            return None  # no line events for code without asserts

        def line(frame, event, arg):
            if event == "line" and frame.f_lineno in lines:
                self.count += 1
            return line

        return line


def unittest_method(case):
    """A unittest test method as a plain test: set-up, test, tear-down."""

    def test():
        case.setUp()
        try:
            getattr(case, case._testMethodName)()
        finally:
            case.tearDown()
            case.doCleanups()

    return test


def collect(namespace):
    tests = {}
    for name, value in namespace.items():
        if name.startswith("test_") and callable(value):
            tests[name] = value
        elif isinstance(value, type) and issubclass(value, unittest.TestCase):
            for method in unittest.TestLoader().getTestCaseNames(value):
                tests[f"{name}.{method}"] = unittest_method(value(method))
    return dict(sorted(tests.items()))


def run_one(name, test, timeout=None):
    """'passed', 'failed' or 'skipped', with the test's line printed."""
    started = time.time()
    del _notes[:]
    try:
        with TimeLimit(timeout or TEST_TIMEOUT), CheckCounter() as checks:
            returned = test()
    except (Skip, unittest.SkipTest) as reason:
        print(f"skip {name}: {reason}", flush=True)
        return "skipped"
    except SystemExit as end:
        # Would end the script with its code, and the tests after it unrun.
        print(f"FAIL {name}: ended the script (SystemExit({end.code!r}))\n"
              f"{traceback.format_exc()}", flush=True)
        return "failed"
    except Exception:
        print(f"FAIL {name}:\n{traceback.format_exc()}", flush=True)
        return "failed"
    if returned is not None:
        print(f"FAIL {name}: returned {returned!r}; a test that cannot run raises Skip",
              flush=True)
        return "failed"
    if checks.count == 0:
        print(f"FAIL {name}: returned without making a single check", flush=True)
        return "failed"
    said = f": {'; '.join(_notes)}" if _notes else ""
    print(f"ok   {name} ({time.time() - started:.1f} s){said}", flush=True)
    return "passed"


def run_all(tests, timeout=None):
    """Runs the tests ({name: function}) in their order; {name: outcome}.
    The checks of the script's own folder count as well as this one's."""
    script = getattr(sys.modules["__main__"], "__file__", None)
    if script:
        CHECKED_FOLDERS.add(os.path.dirname(os.path.abspath(script)))
    return {name: run_one(name, test, timeout) for name, test in tests.items()}


def finish(outcomes):
    """Prints the closing line and ends the script with its exit code."""
    if not outcomes:
        print("FAIL no test_* function or unittest test in the script", flush=True)
        sys.exit(1)
    found = list(outcomes.values())
    counts = {outcome: found.count(outcome) for outcome in ("passed", "failed", "skipped")}
    print(", ".join(f"{n} {outcome}" for outcome, n in counts.items()), flush=True)
    sys.exit(1 if counts["failed"] else SKIPPED if counts["skipped"] else 0)


def run_tests(namespace, timeout=None):
    CHECKED_FOLDERS.add(os.path.dirname(os.path.abspath(namespace["__file__"])))
    finish(run_all(collect(namespace), timeout))
