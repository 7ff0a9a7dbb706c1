"""The runner of the test scripts (runner.py), on small scripts of its own:
what counts as passed, failed and skipped, what it refuses to count, and
the time limit of each test.

    PYTHONPATH=tests python3 tests/harness/test_runner.py
"""
import ast
import os
import subprocess
import sys
import tempfile

from harness.runner import run_tests

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)

SCRIPT = """import sys
from harness.runner import Skip, need_program, note, run_tests

{tests}

run_tests(globals())
"""


def run_script(tests, env=None):
    """(exit code, output) of a script of the given test functions."""
    with tempfile.TemporaryDirectory(prefix="cncsend-runner-") as folder:
        path = os.path.join(folder, "test_script.py")
        with open(path, "w") as f:
            f.write(SCRIPT.format(tests=tests))
        done = subprocess.run([sys.executable, path], capture_output=True, text=True, timeout=60,
                              env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1",
                                   "PYTHONPATH": TESTS, **(env or {})})
    return done.returncode, done.stdout + done.stderr


def test_outcomes_are_counted_and_a_test_without_a_check_fails():
    cases = [
        # (test body, first word of its line, exit code, closing line)
        ("assert 1 + 1 == 2", "ok", 0, "1 passed, 0 failed, 0 skipped"),
        ("assert 1 + 1 == 3", "FAIL", 1, "0 passed, 1 failed, 0 skipped"),
        ("raise Skip('no port here')", "skip", 77, "0 passed, 0 failed, 1 skipped"),
        ("need_program('no-such-program-here', 'no-such-package')", "skip", 77,
         "0 passed, 0 failed, 1 skipped"),
        ("need_program('sh', 'dash')\n    check()", "ok", 0, "1 passed, 0 failed, 0 skipped"),
        # Ending the script from a test would leave the tests after it unrun.
        ("sys.exit(0)", "FAIL", 1, "0 passed, 1 failed, 0 skipped"),
        ("raise SystemExit", "FAIL", 1, "0 passed, 1 failed, 0 skipped"),
        ("return", "FAIL", 1, "0 passed, 1 failed, 0 skipped"),
        ("pass", "FAIL", 1, "0 passed, 1 failed, 0 skipped"),
        ("check()\n    return 'a reason'", "FAIL", 1, "0 passed, 1 failed, 0 skipped"),
        ("if False:\n        assert False", "FAIL", 1, "0 passed, 1 failed, 0 skipped"),
        ("check()", "ok", 0, "1 passed, 0 failed, 0 skipped"),
        ("import unittest\n    unittest.TestCase().assertEqual(1, 1)", "ok", 0,
         "1 passed, 0 failed, 0 skipped"),
    ]
    for body, word, status, closing in cases:
        code, out = run_script(f"def check():\n    assert True\n\n\ndef test_one():\n    {body}")
        lines = out.splitlines()
        assert code == status, (body, out)
        assert lines[0].split()[0] == word, (body, out)
        assert lines[-1] == closing, (body, out)
    _, out = run_script("def test_one():\n    raise Skip('no port here')")
    assert out.splitlines()[0] == "skip test_one: no port here", out
    _, out = run_script("def test_one():\n    need_program('no-such-program-here', 'pkg')")
    assert out.splitlines()[0] == ("skip test_one: needs no-such-program-here, which is not "
                                   "installed (Debian package pkg)"), out


def test_a_failure_outweighs_a_skip_and_a_script_without_tests_fails():
    code, out = run_script("def test_a():\n    assert False\n\n\n"
                           "def test_b():\n    raise Skip('not here')")
    assert code == 1 and out.splitlines()[-1] == "0 passed, 1 failed, 1 skipped", out
    code, out = run_script("def helper():\n    assert True")
    assert code == 1, out
    assert out.splitlines() == ["FAIL no test_* function or unittest test in the script"], out


def test_unittest_cases_run_with_their_skips():
    tests = ("import unittest\n\n\nclass Case(unittest.TestCase):\n"
             "    def test_equal(self):\n        self.assertEqual(2, 2)\n\n"
             "    @unittest.skip('not here')\n    def test_skipped(self):\n        pass\n")
    code, out = run_script(tests)
    assert code == 77, out
    assert out.splitlines()[1:] == ["skip Case.test_skipped: not here",
                                    "1 passed, 0 failed, 1 skipped"], out


def test_a_test_past_its_time_limit_fails_and_the_next_one_runs():
    code, out = run_script("def test_a():\n    import time\n    time.sleep(30)\n\n\n"
                           "def test_b():\n    assert True",
                           {"CNCSEND_TEST_TIMEOUT": "1"})
    lines = out.splitlines()
    assert code == 1, out
    assert lines[0] == "FAIL test_a:" and "TimedOut: timed out after 1 s" in out, out
    assert lines[-2].startswith("ok   test_b") and lines[-1] == "1 passed, 1 failed, 0 skipped", \
        out


def test_a_note_shows_what_the_test_checked_on_its_line():
    code, out = run_script("def test_one():\n    note('12 files')\n    assert True")
    assert code == 0, out
    first = out.splitlines()[0]
    assert first.startswith("ok   test_one (") and first.endswith(" s): 12 files"), out


def test_assertions_off_refused_before_any_test():
    for env in ({"PYTHONOPTIMIZE": "1"}, {"PYTHONOPTIMIZE": "2"}):
        code, out = run_script("def test_one():\n    assert False", env)
        assert code == 1, (env, out)
        assert "assertions off" in out and "passed" not in out, (env, out)


# Calls that wait for a child process, and the argument that bounds each.
WAITS = {"wait": "timeout", "communicate": "timeout", "run": "timeout",
         "check_output": "timeout", "check_call": "timeout", "call": "timeout"}


def unbounded_waits(path):
    """"file:line call" of each wait on a child process in the file without a
    time limit; os.waitpid only with WNOHANG, unless the line says it follows
    a SIGKILL ("# killed")."""
    with open(path, encoding="utf-8") as f:
        source = f.read()
    lines = source.splitlines()
    found = []
    for node in ast.walk(ast.parse(source, path)):
        if not isinstance(node, ast.Call) or not isinstance(node.func, ast.Attribute):
            continue
        name = node.func.attr
        if name == "waitpid":
            bounded = "WNOHANG" in ast.unparse(node) or "# killed" in lines[node.lineno - 1]
        elif name in WAITS and (name == "wait" or ast.unparse(node.func.value) == "subprocess"):
            bounded = any(k.arg == WAITS[name] for k in node.keywords) or bool(node.args) and \
                name == "wait"
        else:
            continue
        if not bounded:
            found.append(f"{os.path.relpath(path, HERE)}:{node.lineno} {ast.unparse(node)}")
    return found


def test_every_wait_on_a_child_process_has_a_time_limit():
    # A child that does not end would hold the script until ctest's limit,
    # or for ever outside ctest.
    folders = [HERE] + [os.path.join(TESTS, name) for name in ("e2e", "terminals", "differential")]
    scripts = [os.path.join(folder, name) for folder in folders
               for name in sorted(os.listdir(folder)) if name.endswith(".py")]
    found = [wait for script in scripts for wait in unbounded_waits(script)]
    assert not found, "\n".join(found)
    with tempfile.TemporaryDirectory() as folder:
        example = os.path.join(folder, "example.py")
        with open(example, "w") as f:
            f.write("proc.wait()\nproc.wait(timeout=5)\nsubprocess.run(['ls'])\n"
                    "subprocess.run(['ls'], timeout=5)\nos.waitpid(pid, 0)\n"
                    "os.waitpid(pid, os.WNOHANG)\nos.waitpid(pid, 0)  # killed\n")
        assert [w.split()[0].rsplit(":", 1)[1] for w in unbounded_waits(example)] == \
            ["1", "3", "5"], unbounded_waits(example)


if __name__ == "__main__":
    run_tests(globals())
