"""The Linux build and another build (the Windows one under Wine) driven
through the same seeded random operator sessions, compared on the lines on
the wire, the exit code and the screen at each question, each pause and the
end. Any difference fails, except the Wine artifacts of wine_artifacts.py
and the one thing the builds do differently on purpose: where the cursor is
left at the end (END_CURSOR).

    PYTHONPATH=tests python3 tests/differential/compare_builds.py [--sessions N] [--seed S]

(--first-seed S starts the sessions at seed S.) Each session is one test of
the harness's runner, named by its seed.

The other build is the one CNCSEND_EXE names, run by CNCSEND_RUNNER (as for
the end-to-end scripts); without them it is the Linux build again, which
must always agree with itself: that is the harness's own noise. Each
session shows its seed; --seed runs that one again.
"""
import argparse
import difflib
import json
import os
import subprocess
import sys
import tempfile
import time

from harness.runner import finish, note, run_all
from sessions import make_session
from wine_artifacts import ARTIFACTS

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)  # where session_record.py finds the harness

OTHER_BUILD = ("CNCSEND_EXE", "CNCSEND_RUNNER")

END_CURSOR = ("at the end the Linux build leaves the cursor at the start of the line below "
              "what it drew, for the shell's prompt; a Windows console's command interpreter "
              "starts its prompt on a line of its own")


def record(session_file, other):
    """Starts session_record.py for the Linux build or the other one."""
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", PYTHONPATH=TESTS)
    if not other:
        for name in OTHER_BUILD:
            env.pop(name, None)
    return subprocess.Popen([sys.executable, os.path.join(HERE, "session_record.py"),
                             session_file], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def outcome(process):
    # A session waits for states with limits of its own; this bound only
    # keeps a harness that hangs from holding the whole run.
    try:
        out, err = process.communicate(timeout=600)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate(timeout=10)
        return {"crash": ["the session did not end within 600 s"]}
    if process.returncode != 0:
        return {"crash": err.strip().splitlines()[-1:] or ["no output"]}
    return json.loads(out)


def show_screen_difference(label, a, b):
    lines = [f"  at {label}:"]
    if a["cursor"] != b["cursor"]:
        lines.append(f"    cursor {a['cursor']} / {b['cursor']}")
    rows = difflib.unified_diff(a["screen"], b["screen"], "linux", "other", lineterm="", n=1)
    lines += ["    " + r for r in rows]
    return lines


def same_screen(sa, sb, other_is_windows):
    if sa["screen"] != sb["screen"]:
        return False
    if sa["at"] == "end" and other_is_windows:
        return sa["cursor"][1] == 1  # END_CURSOR: the Linux build's prompt line
    return sa["cursor"] == sb["cursor"]


def differences(a, b, other_is_windows):
    """What the two records disagree on, as lines to print."""
    if "crash" in a or "crash" in b:
        return [f"  a recorder failed: {a.get('crash')} / {b.get('crash')}"]
    found = []
    if a["failure"]:
        # The sessions' plan is what the Linux build does; where it does
        # not, the comparison would be of two runs cut short.
        found.append(f"  the Linux build did not follow the session: {a['failure']}")
    if a["failure"] != b["failure"]:
        found.append(f"  run: {a['failure'] or 'complete'} / {b['failure'] or 'complete'}")
    if a["wire"] != b["wire"]:
        found.append("  the wire differs:")
        wire = difflib.unified_diff([bytes.fromhex(x).decode("latin-1") for x in a["wire"]],
                                    [bytes.fromhex(x).decode("latin-1") for x in b["wire"]],
                                    "linux", "other", lineterm="", n=1)
        found += ["    " + ascii(r) for r in wire]
    if a["exit"] != b["exit"]:
        found.append(f"  exit code {a['exit']} / {b['exit']}")
    labels_a = [s["at"] for s in a["snapshots"]]
    labels_b = [s["at"] for s in b["snapshots"]]
    if labels_a != labels_b:
        found.append(f"  screens taken: {labels_a} / {labels_b}")
    for sa, sb in zip(a["snapshots"], b["snapshots"]):
        if sa["at"] == sb["at"] and not same_screen(sa, sb, other_is_windows):
            found += show_screen_difference(sa["at"], sa, sb)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sessions", type=int, default=20)
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--seed", type=int, help="run this session only")
    args = parser.parse_args()
    seeds = [args.seed] if args.seed is not None else range(args.first_seed,
                                                            args.first_seed + args.sessions)
    other = os.environ.get("CNCSEND_EXE") or "the Linux build again"
    print(f"comparing the Linux build with {other}", flush=True)
    started = time.time()

    def compare(seed):
        def test():
            compare_session(seed, folder)
        return test

    with tempfile.TemporaryDirectory(prefix="cncsend-diff-") as folder:
        outcomes = run_all({f"seed {seed}": compare(seed) for seed in seeds})
    if os.environ.get("CNCSEND_EXE"):
        for name, reason in ARTIFACTS.items():
            print(f"allowed Wine artifact {name}: {reason}")
        print(f"allowed difference of the builds: {END_CURSOR}")
    same = list(outcomes.values()).count("passed")
    print(f"{same} of {len(seeds)} sessions the same ({time.time() - started:.0f} s)", flush=True)
    finish(outcomes)


def compare_session(seed, folder):
    """One session through both builds: what differs fails it."""
    session = make_session(seed)
    session_file = os.path.join(folder, f"{seed}.json")
    with open(session_file, "w") as f:
        json.dump(session, f)
    began = time.time()
    # Both builds at once: the waits are for states, not for times.
    runs = [record(session_file, False), record(session_file, True)]
    a, b = (outcome(p) for p in runs)
    found = differences(a, b, bool(os.environ.get("CNCSEND_EXE")))
    used = sorted(set(a.get("artifacts", [])) | set(b.get("artifacts", [])))
    allowed = "".join(f"; Wine artifact allowed for: {n}" for n in used)
    took = f"{time.time() - began:.1f} s"
    assert not found, "\n".join(
        [f"different ({session['ending']}, {took}){allowed}", *found,
         f"  again: PYTHONPATH=tests python3 {os.path.relpath(__file__)} --seed {seed}"])
    note(f"the same ({session['ending']}, {len(a['snapshots'])} screens, "
         f"{len(a['wire'])} lines){allowed}")


if __name__ == "__main__":
    main()
