"""Drives one build through one session and prints what an operator and the
controller saw, as JSON on standard output:

    PYTHONPATH=tests python3 tests/differential/session_record.py SESSION.json

The build is the one the end-to-end scripts would test (CNCSEND_BUILD_DIR,
or CNCSEND_EXE run by CNCSEND_RUNNER). The record holds the lines on the
wire, the exit code, and a snapshot of the screen (rows and cursor) at each
question, each pause and the end. Where the run does not come to a point
the session leads to, the record says so and ends there.

Every wait is for a state, never for a time: the controller's log says
which command the program is at (it cannot send the next before the
current one is answered and, for a pause, before Enter), and the screen
says whether the question or the pause is shown.
"""
import json
import sys
import time

from harness.job_run import JobRun
from harness.tmux_pane import PATIENCE, UNDER_WINE
from sessions import CUTTER_COMMAND, QUESTIONS, cncsim_options, plan
from wine_artifacts import keys_for_wine

TIMEOUT = 20.0 * PATIENCE


class NotReached(Exception):
    pass


class Recorder:
    def __init__(self, session, run):
        self.session = session
        self.run = run
        self.pane = run.pane
        self.snapshots = []
        self.last_prompt = None
        self.artifacts = set()

    def lines_logged(self):
        try:
            with open(self.run.log, "rb") as f:
                return f.read().count(b"\n")
        except FileNotFoundError:
            return 0

    def wait(self, what, ready, stable=True):
        """Until ready(screen, cursor) holds (on two looks in a row when the
        screen must be still)."""
        deadline = time.time() + TIMEOUT
        seen = None
        while time.time() < deadline:
            ended = not self.pane.running()
            state = self.look()
            if ready(*state):
                if state == seen or not stable:
                    return state
                seen = state
            elif ended:
                break
            else:
                seen = None
            time.sleep(0.1)
        raise NotReached(f"{what} did not come")

    def look(self):
        return tuple(self.pane.screen()), self.pane.cursor()

    def snapshot(self, label, state):
        screen, cursor = state
        self.snapshots.append({"at": label, "screen": list(screen), "cursor": list(cursor)})

    def prompt(self, label, command, text):
        """A question or a pause: the program has sent `command` lines, and
        the cursor stands behind `text` at the start of its row, on another
        row or at another command than the prompt before."""
        def ready(screen, cursor):
            row, column = cursor
            return (self.lines_logged() == command and column == len(text) + 1
                    and screen[row - 1].startswith(text.rstrip())
                    and (command, cursor) != self.last_prompt)

        state = self.wait(label, ready)
        self.last_prompt = (command, state[1])
        self.snapshot(label, state)

    def type(self, keys):
        if UNDER_WINE:
            keys, made = keys_for_wine(keys)
            if made:
                self.artifacts.add("Home/End")
        self.pane.wait_until_reading()
        for key in keys:
            if isinstance(key, tuple):
                name, count = key
                if count:
                    self.pane.tmux("send-keys", "-t", "0", "-N", str(count), name)
                continue
            self.pane.send_keys(key)
            if key == "Escape":
                time.sleep(0.3)  # a lone Escape is told from a sequence by a pause

    def escape(self, held):
        """Escape where the session ends: while the program waits for the
        held reply, while it switches the spindle on (the reply comes late),
        or during the countdown. The program takes the key at the held
        reply's wait in every case."""
        ending = self.session["ending"]
        if ending == "held job line":
            self.wait(f"the wait for command {held}", lambda *_: self.lines_logged() == held)
        elif ending == "spindle on":
            self.wait("spindle on", lambda *_: self.lines_logged() >= held - 1, stable=False)
        else:
            def counting(screen, cursor):
                shown = screen[0].strip()
                logged = self.lines_logged()
                # Past the countdown already, the key is taken at the same wait.
                return logged >= held or (logged == held - 1 and shown[:1] in tuple("0123456789."))

            self.wait("the countdown", counting, stable=False)
        self.pane.send_keys("Escape")

    def drive(self):
        s = self.session
        steps = plan(s) if s["job"] is not None else []
        for i, (question, keys) in enumerate(zip(QUESTIONS, s["answers"]) if steps else []):
            self.prompt(f"question {i + 1}", 0, question)
            self.type(keys)
        for command, step in enumerate(steps, 1):
            if step == "pause":
                self.prompt(f"pause after command {command}", command, "? ")
                self.type(s["pause_keys"][command - 1])
            if command == CUTTER_COMMAND and step != "wait":
                self.prompt("cutter height", command, "? ")
                self.type(s["cutter"])
            if step == "wait":
                self.escape(command)
        status = self.run.exit_status(timeout=TIMEOUT)
        # The terminal may still be drawing what the program wrote last.
        self.snapshot("end", self.wait("the last screen", lambda *_: True))
        return status

    def record(self):
        failure = None
        status = None
        try:
            status = self.drive()
        except (NotReached, AssertionError) as e:
            failure = str(e).split("\n")[0]
            self.snapshot("not reached", self.look())
        return {
            "snapshots": self.snapshots,
            "wire": [line.hex() for line in received(self.run)],
            "exit": status,
            "failure": failure,
            "artifacts": sorted(self.artifacts),
        }


def received(run):
    try:
        return run.received()
    except FileNotFoundError:
        return []


def run_session(session):
    job = None if session["job"] is None else bytes.fromhex(session["job"])
    cfg = None if session["cfg"] is None else bytes.fromhex(session["cfg"])
    options = cncsim_options(session)
    with JobRun(job=job, factors=cfg, cncsim_options=options) as run:
        return Recorder(session, run).record()


def main():
    with open(sys.argv[1]) as f:
        session = json.load(f)
    json.dump(run_session(session), sys.stdout)


if __name__ == "__main__":
    main()
