"""What a terminal sends when keys come close together, the keys of other
terminals (urxvt, st, the keypad in application mode), and the transfer
screen after the terminal's size changes. tmux's send-keys with several
keys writes them to the program in one piece, as a multiplexer does with
Escape and the key after it.

    PYTHONPATH=tests python3 tests/e2e/test_terminal_keys_and_resize.py    (after make build)
"""
import contextlib
import os
import shlex
import time

from harness.job_run import CUTTER, UNDER_WINE, JobRun, TmuxPane, finish_preparation, preparation
from harness.runner import Skip, need_program, run_tests
from test_keys_at_any_moment import FIRST_JOB_LINE, SPINDLE_OFF, lines_logged, wait_for_lines

TITLE = " " * 9 + "Es sind an Prozent abgearbeitet:"
WINE = "under Wine the terminal's bytes are read by Wine's console, not by cncsend"
WINE_RESIZE = "Wine's console draws the screen after a resize itself"


def start_transfer(run):
    run.answer(0, 0, 0, 0)
    run.pane.wait_for(CUTTER + "\n?")
    run.pane.send_keys("Enter")
    wait_for_lines(run, FIRST_JOB_LINE + 20)


def paced_job(lines):
    return b"".join(b"G01 X%d Y%d\r\n" % (i, i) for i in range(lines))


def keep_terminal_record(run):
    """Runs the program behind a shell that leaves the keypad in application
    mode, as a crashed full-screen program may, and writes the terminal's
    settings before and after it."""
    pane = run.pane
    script = ('stty -a > stty.before; printf "\\033="; "$@"; status=$?; '
              'stty -a > stty.after; exit $status')
    run.pane = TmuxPane(["sh", "-c", script, "sh", *pane.argv], width=pane.width,
                        height=pane.height, env=pane.env, cwd=run.dir, utf8=pane.utf8)


@contextlib.contextmanager
def recorded_paced_transfer(lines):
    """A paced job of `lines` lines behind keep_terminal_record's shell,
    started and 20 lines into its transfer."""
    run = JobRun(job=paced_job(lines), cncsim_options=["--baud", "9600"])
    keep_terminal_record(run)
    with run:
        start_transfer(run)
        yield run


def assert_terminal_as_found(run):
    with open(os.path.join(run.dir, "stty.before")) as f:
        before = f.read()
    with open(os.path.join(run.dir, "stty.after")) as f:
        assert f.read() == before
    assert run.pane.cursor_visible()


def assert_stopped_by_escape(run, at_escape, what=""):
    """Escape ended the transfer at once: at most the line whose reply was
    awaited after it, no spindle-off, the terminal as it was found."""
    assert run.exit_status(timeout=5) == 0, what
    received = run.received()
    assert len(received) - at_escape <= 1, (what, len(received) - at_escape)
    assert received[-1] != SPINDLE_OFF, what
    assert_terminal_as_found(run)


def keypad_flag(run):
    return run.pane.tmux("display-message", "-p", "-t", "0", "#{keypad_flag}").stdout.strip()


def test_escape_with_the_next_key_in_one_read_stops_the_transfer():
    if UNDER_WINE:
        raise Skip(WINE)
    for following in ["Enter", "Space", "8"]:
        with recorded_paced_transfer(400) as run:
            assert keypad_flag(run) == "0", "the keypad in numeric mode while cncsend runs"
            run.pane.tmux("send-keys", "-t", "0", "Escape", following)
            assert_stopped_by_escape(run, lines_logged(run), following)
            assert keypad_flag(run) == "0"


def test_keys_without_a_code_of_the_console_let_the_transfer_go_on():
    if UNDER_WINE:
        raise Skip(WINE)
    # Menu, F13, xterm's modifyOtherKeys Alt+a, the CSI u form's Ctrl+a and
    # keypad 5 without Num Lock: each sequence is one key or nothing, never
    # Escape (issue 25).
    with recorded_paced_transfer(90) as run:
        for sequence in [b"\x1b[29~", b"\x1b[25~", b"\x1b[27;3;97~", b"\x1b[97;5u", b"\x1b[E"]:
            run.pane.send_bytes(sequence)
            time.sleep(0.2)
        assert run.exit_status() == 0
        assert run.received()[-1] == SPINDLE_OFF
        assert len(run.received()) == len(preparation()) + 90 + 1
        assert_terminal_as_found(run)


def test_escape_just_before_a_keys_sequence_stops_the_transfer():
    if UNDER_WINE:
        raise Skip(WINE)
    # ESC ESC [ D: Escape, then Left (urxvt's Alt+Left reads so too, issue
    # 25; before, issue 18 took it for Alt+Left and the Escape was lost).
    with recorded_paced_transfer(400) as run:
        run.pane.send_bytes(b"\x1b\x1b[D")
        assert_stopped_by_escape(run, lines_logged(run))


def test_editor_escape_before_a_digit_st_delete_and_the_keypad():
    if UNDER_WINE:
        raise Skip(WINE)
    with JobRun(job=b"G1\r\n") as run:
        for question, keys in [
            ("Verschiebung in x ?", [b"12", b"\x1b8", b"5", b"\r"]),  # Escape, 8 in one read
            ("Verschiebung in y ?", [b"123", b"\x1b[H", b"\x1b[P", b"\r"]),  # st: Home, Delete
            ("Verschiebung in z ?", [b"\x1bOm", b"5", b"\x1bOM"]),  # keypad: -, 5, Enter
            ("Spindeldrehzahl ?", [b"800\r"]),
        ]:
            run.pane.wait_for(question)
            run.pane.wait_until_reading()
            for piece in keys:
                run.pane.send_bytes(piece)
                time.sleep(0.1)
        run.pane.wait_for(CUTTER + "\n?")
        run.pane.send_keys("Enter")
        assert run.exit_status() == 0
        assert run.received() == preparation(85, 23, -5, 800) + [b"G1", SPINDLE_OFF]


def screen_problems(rows):
    """What is wrong with the transfer screen: anything but the title and
    the progress on row 10 and the reply on row 12."""
    problems = []
    if not rows[9].startswith(TITLE) or not rows[9][59:64].strip().isdigit():
        problems.append(f"row 10: {rows[9]!r}")
    if rows[11] != " " * 59 + "0":
        problems.append(f"row 12: {rows[11]!r}")
    for number, row in enumerate(rows, 1):
        if number not in (10, 12) and row.strip():
            problems.append(f"row {number}: {row!r}")
    return problems


def resize_and_check_the_screen(run, sizes, settle=0.5):
    """Resizes the window through the sizes during the transfer; then the
    screen must be the transfer screen, and Escape still ends it."""
    start_transfer(run)
    for width, height in sizes:
        run.pane.tmux("resize-window", "-t", "0", "-x", str(width), "-y", str(height))
        run.pane.width, run.pane.height = width, height
        time.sleep(settle)
    rows = run.pane.screen()
    assert run.pane.running(), "the transfer still runs while the screen is checked"
    assert not screen_problems(rows), "\n".join(screen_problems(rows))
    run.pane.send_keys("Escape")
    assert run.exit_status(timeout=5) == 0


def test_a_resize_during_the_transfer_draws_the_screen_again():
    if UNDER_WINE:
        raise Skip(WINE_RESIZE)
    # Narrower than the progress column and back, then shorter and taller.
    with JobRun(job=paced_job(600), cncsim_options=["--baud", "9600"]) as run:
        resize_and_check_the_screen(run, [(50, 25), (80, 25), (80, 20), (80, 30)])


def test_a_window_lower_than_the_transfer_screen_shows_its_top_part():
    if UNDER_WINE:
        raise Skip(WINE_RESIZE)
    # Rows 10 and 12 lie below a window of 8 rows: nothing is written in
    # their place, and they come back when the window grows (issue 25).
    with JobRun(job=paced_job(600), cncsim_options=["--baud", "9600"]) as run:
        start_transfer(run)
        run.pane.tmux("resize-window", "-t", "0", "-x", "80", "-y", "8")
        run.pane.width, run.pane.height = 80, 8
        for _ in range(5):
            time.sleep(0.2)
            rows = run.pane.screen()
            assert not any(row.strip() for row in rows), rows
        run.pane.tmux("resize-window", "-t", "0", "-x", "80", "-y", "25")
        run.pane.width, run.pane.height = 80, 25
        for _ in range(5):
            time.sleep(0.2)
            rows = run.pane.screen()
            assert not screen_problems(rows), "\n".join(screen_problems(rows))
            assert int(rows[9][59:64]) <= 100, rows[9]
        run.pane.send_keys("Escape")
        assert run.exit_status(timeout=5) == 0


def test_gnu_screen_growing_its_window_does_not_move_the_screen_down():
    if UNDER_WINE:
        raise Skip(WINE_RESIZE)
    need_program("screen", "screen")
    # GNU screen fills a window that grows with lines of its scrollback, so
    # what it showed moves down.
    run = JobRun(job=paced_job(600), cncsim_options=["--baud", "9600"], height=20)
    run.write("screenrc", b"startup_message off\n")
    run.pane = TmuxPane(["screen", "-c", "screenrc", *run.pane.argv], height=20, cwd=run.dir)
    with run:
        resize_and_check_the_screen(run, [(80, 30)], settle=0.8)

def from_interactive_shell(run):
    """Runs the pane's command typed into an interactive shell, so that
    Ctrl+Z stops it and fg continues it; the shell then ends with the
    command's exit code. start_from_shell types it, inside the run."""
    run.shell_command = shlex.join(run.pane.argv) + "; exit $?"
    run.pane.argv = ["bash", "--norc", "--noprofile", "-i"]
    run.pane.env["PS1"] = "shell> "


def start_from_shell(run):
    run.pane.wait_for("shell>")
    run.pane.send_keys(run.shell_command, "Enter")


def suspend_and_continue(run):
    run.pane.send_keys("C-z")
    run.pane.wait_for("Stopped")
    # A stopped command ends the shell's command list: fg's exit code is
    # the command's.
    run.pane.send_keys("fg; exit $?", "Enter")
    time.sleep(0.5)


def test_ctrl_z_and_fg_during_the_transfer_draw_the_transfer_screen_again():
    if UNDER_WINE:
        raise Skip(WINE)
    # The shell's lines (Stopped, the prompt, fg) go, the screen is the
    # transfer screen and nothing else (issue 25).
    run = JobRun(job=paced_job(600), cncsim_options=["--baud", "9600"])
    from_interactive_shell(run)
    with run:
        start_from_shell(run)
        start_transfer(run)
        suspend_and_continue(run)
        rows = run.pane.screen()
        assert run.pane.running(), "the transfer still runs while the screen is checked"
        assert not screen_problems(rows), "\n".join(screen_problems(rows))
        assert not run.pane.cursor_visible()
        run.pane.send_keys("Escape")
        assert run.exit_status(timeout=5) == 0


def test_ctrl_z_and_fg_in_an_answer_put_the_next_question_below_the_shells_lines():
    if UNDER_WINE:
        raise Skip(WINE)
    run = JobRun(job=b"G1\r\n")
    from_interactive_shell(run)
    with run:
        start_from_shell(run)
        run.pane.wait_for("Verschiebung in x ?")
        run.pane.wait_until_reading()
        run.pane.send_keys("12")
        suspend_and_continue(run)
        run.pane.send_keys("Enter")
        run.pane.wait_for("Verschiebung in y ?")
        rows = run.pane.screen()
        stopped = [n for n, row in enumerate(rows) if "Stopped" in row]
        asked = [n for n, row in enumerate(rows) if row.startswith("Verschiebung in y ?")]
        assert stopped and asked and asked[0] > stopped[0], "\n".join(rows)
        run.pane.send_keys("3", "Enter")
        for question in ["Verschiebung in z ?", "Spindeldrehzahl ?"]:
            run.pane.wait_for(question)
            run.pane.send_keys("Enter")
        finish_preparation(run)
        assert run.exit_status() == 0
        assert run.received()[:len(preparation())] == preparation(12, 3)


def test_a_resize_during_the_questions_leaves_their_lines_to_the_terminal():
    if UNDER_WINE:
        raise Skip(WINE_RESIZE)
    # Before the transfer screen the program's lines sit among the shell's:
    # the terminal rewraps them, and nothing is drawn over them.
    with JobRun(job=b"G1\r\n") as run:
        run.answer(12)
        run.pane.wait_for("Verschiebung in y ?")
        run.pane.send_keys("34")
        for width in (15, 80):
            run.pane.tmux("resize-window", "-t", "0", "-x", str(width), "-y", "25")
            time.sleep(0.4)
        rows = [row for row in run.pane.screen() if row.strip()]
        assert rows == ["Verschiebung in x ? 12", "Verschiebung in y ? 34"], rows
        run.pane.send_keys("5", "Enter")
        for question in ["Verschiebung in z ?", "Spindeldrehzahl ?", CUTTER + "\n?"]:
            run.pane.wait_for(question)
            run.pane.send_keys("Enter")
        assert run.exit_status() == 0
        assert run.received()[:len(preparation())] == preparation(12, 345)


if __name__ == "__main__":
    run_tests(globals())
