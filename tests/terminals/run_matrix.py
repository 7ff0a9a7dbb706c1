"""cncsend's keys and screen in real terminal emulators: xterm, urxvt, st,
PuTTY's pterm, and tmux and GNU screen inside xterm, on a private X display. Keys are
real X key events, so each emulator makes its own escape sequences; each
case is judged by what reached the controller (cncsim's log), the exit
code, the terminal settings afterwards and, after a resize, the screen.

    PYTHONPATH=tests python3 tests/terminals/run_matrix.py [TERMINAL...] [-k CASE]

One pass of each case in each terminal, each a test of the harness's runner
(tests/harness: bounded in time, exit code 77 when some were skipped); a
table of the results at the end. A terminal whose programs are not installed
is skipped, naming them and their Debian packages (make terminal-test fails
on that with CNCSEND_NO_SKIPS set, as in CI); a terminal or case named that
does not exist is an error.
"""
import argparse
import contextlib
import shutil
import time

from emulators import ALL, COLUMNS, ROWS
from harness.runner import Skip, finish, run_all
from job_in_terminal import PREPARATION_COUNT, SPINDLE_OFF, JobInTerminal
from x_session import XDisplay

# A line of the job and its answer take 36 ms at 9600 baud.
LONG_JOB = 1000  # about 37 s: the Escape cases end it long before
SHORT_JOB = 100  # about 4 s
BRIEF_JOB = 60  # about 2 s: for cases done by job line 40
# Between the key event and the emulator's write to the terminal, on a
# busy machine.
X_LATENCY = 0.1
# The longest case, LONG_JOB's, takes some 40 s when Escape fails to stop it.
CASE_TIMEOUT = 120


def answer_questions(run, display, *answers):
    """Types the four answers (each a list of keys; a number after a key is
    the pause in seconds to the next one) and the Enter that confirms the
    cutter height."""
    run.wait_until_reading()
    for keys in answers:
        keys = [*keys, "Return"]
        for key, after in zip(keys, [*keys[1:], None]):
            if not isinstance(key, float):
                display.keys(key, gap=after if isinstance(after, float) else 0.05)
    display.keys("Return")


def zero_answers(run, display):
    answer_questions(run, display, ["0"], ["0"], ["0"], ["0"])


def check_ended_normally(run, problems, timeout):
    status = run.exit_status(timeout)
    received = run.received()
    sent = received[PREPARATION_COUNT:]
    if status != 0:
        problems.append(f"exit code {status}")
    if sent != run.job + [SPINDLE_OFF]:
        problems.append(f"{len(sent)} lines after the preparation instead of the "
                        f"{len(run.job)} job lines and spindle-off")


def check_stopped(run, problems, most_lines, timeout):
    """cncsend ended with exit code 0 without spindle-off and sent at most
    `most_lines` lines in all."""
    status = run.exit_status(timeout)
    received = run.received()
    if status is None:
        problems.append(f"still running {timeout:.1f} s after Escape, "
                        f"{len(received) - PREPARATION_COUNT} job lines sent")
        return
    if status != 0:
        problems.append(f"exit code {status}")
    if received and received[-1] == SPINDLE_OFF:
        problems.append(f"ended with spindle-off after {len(received) - PREPARATION_COUNT - 1} "
                        "job lines: the whole job ran")
    elif len(received) > most_lines:
        problems.append(f"{len(received) - most_lines} lines more than allowed went out "
                        "after Escape")


def lines_at(run, moment):
    """Lines on the wire at a moment (time.monotonic()) still to come."""
    time.sleep(max(0.0, moment - time.monotonic()))
    return run.lines_logged()


# -- the cases: each gets a run started in its terminal, and notes what is
# wrong in `problems` ------------------------------------------------------
def case_editor_keys_then_escape(run, display, problems):
    """The line editor's keys in the answers, then Escape while the job
    streams at 9600 baud."""
    answer_questions(
        run, display,
        ["KP_Subtract", "1", "2", "Left", "3"],  # -132
        ["1", "2", "3", "Home", "Delete"],  # 23
        ["4", "5", "Home", "End", "6", "Left", "BackSpace"],  # 46
        # Escape clears the line; a multiplexer may still hold it when the
        # next key comes.
        ["1", "2", "Escape", 0.25, "8", "5"])  # 85
    run.wait_for_job_lines(20)
    received = run.received()
    move, spindle = received[2], received[5]
    if move != b"@0M-132,3000,23,3000,46,3000,0,30":
        problems.append(f"editor: move command {move.decode()!r}, "
                        "expected '@0M-132,3000,23,3000,46,3000,0,30'")
    if spindle != b"@0B 65530,85":
        problems.append(f"editor: spindle-on {spindle.decode()!r}, expected '@0B 65530,85'")
    check_escape_stops(run, display, problems, ["Escape"], run.terminal.escape_delay)


def escape_then(key, gap):
    def case(run, display, problems):
        """Escape and, `gap` seconds later, another key during the transfer:
        it stops. A multiplexer holding the Escape passes it on with the
        key; before a key's sequence it is still Escape (ESC ESC [ D)."""
        zero_answers(run, display)
        run.wait_for_job_lines(20)
        check_escape_stops(run, display, problems, ["Escape", key],
                           min(gap, run.terminal.escape_delay), gap)
    return case


def check_escape_stops(run, display, problems, keys, delay, gap=0.0):
    """Types `keys`, the first an Escape, that reaches cncsend `delay`
    seconds later: from then on one more line at most goes out, the one
    whose answer is awaited, and cncsend ends with exit code 0."""
    pressed = time.monotonic()
    typing = display.keys(*keys, gap=gap, wait=False)
    most = lines_at(run, pressed + delay + X_LATENCY) + 1
    check_stopped(run, problems, most, run.terminal.escape_delay + 2.0)
    typing.wait(timeout=10)


def case_alt_left_and_f1(run, display, problems):
    """Alt+Left, then F1, during the transfer: the job goes on to its end.
    Where Alt is an ESC before the key's sequence (urxvt, pterm: ESC ESC [ D)
    that is Escape, then Left, and the transfer stops."""
    zero_answers(run, display)
    run.wait_for_job_lines(10)
    if run.terminal.alt_is_escape:
        check_escape_stops(run, display, problems, ["alt+Left"], 0.0)
        return
    display.keys("alt+Left", gap=0.3)
    display.keys("F1")
    check_ended_normally(run, problems, timeout=15.0)


def case_menu_and_f13(run, display, problems):
    """Menu, then F13, during the transfer: keys the console does not have
    (ESC [ 29 ~, and F13's sequence); the job goes on to its end."""
    zero_answers(run, display)
    run.wait_for_job_lines(10)
    display.keys("Menu", gap=0.3)
    display.keys("F13")
    check_ended_normally(run, problems, timeout=15.0)


def transfer_screen(percent, reply):
    rows = [""] * ROWS
    title = " " * 9 + "Es sind an Prozent abgearbeitet:"
    rows[9] = title.ljust(59) + f"{percent:5d}"
    rows[11] = " " * 59 + reply
    return rows


def case_resize(run, display, problems):
    """The window narrowed to 50x20 during the transfer and back to 80x25:
    afterwards the screen shows the transfer screen and nothing else."""
    zero_answers(run, display)
    run.wait_for_job_lines(10)
    run.terminal.resize(50, 20)
    run.wait_for_job_lines(40)
    run.terminal.resize(COLUMNS, ROWS)
    check_ended_normally(run, problems, timeout=15.0)
    shown = run.terminal.screen()
    expected = transfer_screen(100, "0")
    if shown != expected:
        problems.append("screen after the resize:\n" + show_difference(shown, expected))


def progress_problems(shown, what):
    """What keeps the rows from being the transfer screen with a progress
    from 0 to 100 and the reply 0."""
    field = shown[9][59:64] if len(shown) > 9 else ""
    percent = int(field) if field.strip().isdigit() else -1
    if not 0 <= percent <= 100:
        return [f"{what}: progress {field!r}, not 0 to 100:\n" + "\n".join(shown)]
    expected = transfer_screen(percent, "0")
    if shown != expected:
        return [f"{what}:\n" + show_difference(shown, expected)]
    return []


def case_low_window(run, display, problems):
    """The window made 80x8 during the transfer, and back to 80x25: while it
    is low nothing is written in the rows it shows (rows 1 to 8 of the
    transfer screen are blank), and afterwards the screen is the transfer
    screen, its progress never above 100."""
    zero_answers(run, display)
    run.wait_for_job_lines(10)
    run.terminal.resize(COLUMNS, 8)
    for _ in range(2):
        time.sleep(0.3)
        shown = run.terminal.screen()
        if any(row.strip() for row in shown):
            problems.append("80x8 window:\n" + "\n".join(shown))
            break
    run.terminal.resize(COLUMNS, ROWS)
    for moment in ("grown back", "later"):
        time.sleep(0.3)
        found = progress_problems(run.terminal.screen(), moment)
        if found:
            problems.extend(found)
            break
    check_ended_normally(run, problems, timeout=15.0)
    shown = run.terminal.screen()
    expected = transfer_screen(100, "0")
    if shown != expected:
        problems.append("screen at the end:\n" + show_difference(shown, expected))


def case_suspend(run, display, problems):
    """Ctrl+Z during the transfer, then fg typed at the shell: afterwards
    the screen is the transfer screen (the shell's lines are gone), and the
    job goes on to its end."""
    zero_answers(run, display)
    run.wait_for_job_lines(10)
    display.keys("ctrl+z")
    run.wait_until_stopped()
    display.keys("f", "g", "Return")
    time.sleep(0.5)
    problems.extend(progress_problems(run.terminal.screen(), "after fg"))
    check_ended_normally(run, problems, timeout=15.0)


def show_difference(shown, expected):
    out = []
    for number, (got, want) in enumerate(zip(shown, expected), 1):
        mark = "  " if got == want else "! "
        out.append(f"{mark}{number:2d}|{got}")
        if got != want:
            out.append(f"  want|{want}")
    return "\n".join(out)


# name: (job lines, case)
CASES = {
    "editor+escape": (LONG_JOB, case_editor_keys_then_escape),
    "esc,enter,0.2s": (LONG_JOB, escape_then("Return", 0.2)),
    "esc,enter,30ms": (LONG_JOB, escape_then("Return", 0.03)),
    "esc,left,20ms": (LONG_JOB, escape_then("Left", 0.02)),
    "alt+left,f1": (BRIEF_JOB, case_alt_left_and_f1),
    "menu,f13": (BRIEF_JOB, case_menu_and_f13),
    "resize": (SHORT_JOB, case_resize),
    "80x8": (SHORT_JOB, case_low_window),
    "ctrl+z,fg": (BRIEF_JOB, case_suspend),
}
# Cases whose shell runs the job with job control.
JOB_CONTROL = {"ctrl+z,fg"}


def run_case(display, terminal, name, job_length, case):
    """The problems a case found, in a fresh terminal."""
    problems = []
    with JobInTerminal(terminal, display, job_length, job_control=name in JOB_CONTROL) as run:
        try:
            case(run, display, problems)
        finally:
            if not run.terminal_settings_kept():
                problems.append("stty -a differs afterwards")
    return problems


def case_test(display, terminal, name, job_length, case):
    def test():
        problems = run_case(display, terminal, name, job_length, case)
        assert not problems, "\n".join(problems)
    return test


def skipped(why):
    def test():
        raise Skip(why)
    return test


def missing_programs(programs):
    """"PROGRAM (Debian package P)" for each program not on the PATH."""
    return [f"{program} (Debian package {package})" for program, package in programs.items()
            if shutil.which(program) is None]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("terminals", nargs="*", help="of " + ", ".join(t.name for t in ALL))
    parser.add_argument("-k", dest="cases", action="append", help="of " + ", ".join(CASES))
    options = parser.parse_args()
    # A name that matches nothing would run nothing and pass.
    for asked, known in ((options.terminals, [t.name for t in ALL]), (options.cases or [], CASES)):
        unknown = [name for name in asked if name not in known]
        if unknown:
            parser.error(f"no such {'case' if known is CASES else 'terminal'}: "
                         f"{', '.join(unknown)} (of {', '.join(known)})")
    terminals = [t for t in ALL if not options.terminals or t.name in options.terminals]
    cases = {n: c for n, c in CASES.items() if not options.cases or n in options.cases}
    # A terminal whose programs are missing is skipped, and says what it lacks.
    lacking = missing_programs({"Xvfb": "xvfb", "xdotool": "xdotool"})
    skips = {t.name: ", ".join(lacking + missing_programs(t.programs)) for t in terminals}
    skips = {name: lacks for name, lacks in skips.items() if lacks}
    runnable = [t for t in terminals if t.name not in skips]
    started = time.monotonic()
    with XDisplay() if runnable else contextlib.nullcontext() as display:
        tests = {}
        for terminal in terminals:
            for name, (job_length, case) in cases.items():
                tests[f"{terminal.name:7} {name}"] = (
                    skipped(f"needs {skips[terminal.name]}") if terminal.name in skips else
                    case_test(display, terminal, name, job_length, case))
        outcomes = run_all(tests, timeout=CASE_TIMEOUT)
    verdicts = {"passed": "ok", "failed": "FAIL", "skipped": "skip"}
    print()
    print(f"{'':8}" + "".join(f"{name:>15}" for name in cases))
    for terminal in terminals:
        print(f"{terminal.name:8}" + "".join(
            f"{verdicts[outcomes[f'{terminal.name:7} {name}']]:>15}" for name in cases))
    print(f"\n{time.monotonic() - started:.0f} s in all")
    finish(outcomes)


if __name__ == "__main__":
    main()
