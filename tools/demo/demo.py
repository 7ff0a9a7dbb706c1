"""make demo: cncsend sends examples/demo.job to cncsim at 9600 baud in this
terminal, then a short account of what the controller received.

    python3 tools/demo/demo.py BUILD

BUILD is a build folder (src/app/cncsend, tools/cncsim/cncsim). The demo's
down.cfg goes beside cncsend there, and the whole table of what the
controller received to BUILD/demo-received.log.
"""
import os
import shutil
import signal
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
JOB = os.path.join(ROOT, "examples", "demo.job")
# @07, @0R7, the move, @0n7, the empty command and spindle-on come first.
PREPARATION = 6
SPINDLE_OFF = b"@0B 65530,0"


def received(log):
    """(line, answer) of each line cncsim logged, in order."""
    try:
        with open(log, "rb") as f:
            rows = [raw.split(b"\t") for raw in f.read().splitlines()]
    except FileNotFoundError:
        return []
    return [(row[1], row[2]) for row in rows if len(row) == 3]


def summary(lines, job_lines, status, log):
    after = lines[PREPARATION:]
    spindle_off = bool(after) and after[-1][0] == SPINDLE_OFF
    sent = after[:-1] if spindle_off else after
    accepted = sum(1 for _, answer in sent if answer == b"0")
    errors = sum(1 for _, answer in lines if answer != b"0")
    how = {0: "0", 130: "130 (ended by Ctrl+C)"}.get(status, str(status))
    return "\n".join([
        "",
        "The demo's result:",
        f"  job lines sent:      {len(sent)} of {job_lines}, accepted (answer 0): {accepted}",
        f"  error replies:       {errors}",
        f"  spindle-off sent:    {'yes' if spindle_off else 'no'}",
        f"  cncsend's exit code: {how}",
        f"  what the controller received, line by line: {os.path.relpath(log)}",
    ])


def main():
    build = sys.argv[1]
    cncsend = os.path.join(build, "src", "app", "cncsend")
    shutil.copy(os.path.join(ROOT, "examples", "down.cfg"), os.path.dirname(cncsend))
    log = os.path.join(build, "demo-received.log")
    if os.path.exists(log):
        os.remove(log)
    with open(JOB, "rb") as f:
        job_lines = len(f.read().splitlines())
    print("Type 10, -5, 3 and 800, each with Enter, then Enter at the cutter height.",
          flush=True)
    # Ctrl+C is cncsend's to end on, and this account still follows. A
    # handler, not SIG_IGN: the programs started get the default back.
    signal.signal(signal.SIGINT, lambda *_: None)
    # The operator takes as long as the operator takes: no time limit here.
    status = subprocess.run([os.path.join(build, "tools", "cncsim", "cncsim"), "--baud", "9600",
                             "--log", log, "--", cncsend, JOB]).returncode
    print(summary(received(log), job_lines, status, log))
    return status


if __name__ == "__main__":
    sys.exit(main())
