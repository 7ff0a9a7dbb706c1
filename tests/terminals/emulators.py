"""The terminals of the matrix: xterm, urxvt, st and PuTTY's pterm on their
own, and tmux and GNU screen each inside an xterm. Each runs one command in
an 80x25 window with the emulator's default settings and can show what its
screen holds.

    with XTerm(display, workdir, ["sh", "-c", "..."]) as term:
        display.keys("1", "Return")
        rows = term.screen()

Reading the screen: xterm, urxvt and st print it as plain text through
their printer (xterm's print() action bound to Ctrl+Shift+F12, urxvt's
Print key into its print-pipe, st's Shift+Print into the file of its -o
option), read from the end of that file; pterm's is selected with the mouse
and the selection read; tmux and screen are asked with capture-pane and
hardcopy.
"""
import os
import subprocess
import time

from harness.tmux_pane import pane_rows, tmux

COLUMNS = 80
ROWS = 25


def read_dump(path, offset=0, rows=ROWS, timeout=5.0):
    """The rows a printer writes to `path` after `offset`."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with open(path, "rb") as f:
                f.seek(offset)
                text = f.read().decode(errors="replace")
        except FileNotFoundError:
            text = ""
        if text.count("\n") >= rows:
            return [row.rstrip() for row in text.split("\n")[:rows]]
        time.sleep(0.05)
    raise AssertionError(f"no screen dump in {path}")


class Terminal:
    name = ""
    # The programs it runs, each with the Debian package that brings it.
    programs = {}
    # How long the terminal itself may hold a lone Escape before passing it.
    escape_delay = 0.0
    # Alt with a cursor key is an ESC before the key's sequence.
    alt_is_escape = False

    def __init__(self, display, workdir, command):
        self.display = display
        self.workdir = workdir
        self.command = list(command)
        self.window_name = f"cncsend-{self.name}-{os.getpid()}-{id(self)}"
        self.process = None
        self.window = None
        self.rows = ROWS  # the window's height now
        self.env = dict(display.env, LANG="C.UTF-8", LC_ALL="C.UTF-8")

    def argv(self):
        raise NotImplementedError

    def find_window(self):
        return self.display.wait_for_window("--classname", self.window_name)

    def __enter__(self):
        self.errors = os.path.join(self.workdir, "terminal-errors.txt")
        with open(self.errors, "wb") as errors:
            self.process = subprocess.Popen(self.argv(), env=self.env, cwd=self.workdir,
                                            stdout=errors, stderr=errors)
        try:
            self.window = self.find_window()
            self.display.focus(self.window)
        except Exception as e:
            ended = self.process.poll()
            self.__exit__(None, None, None)
            with open(self.errors, errors="replace") as f:
                raise AssertionError(f"{e}; {self.name} exit code {ended}, "
                                     f"said: {f.read()}") from None
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=5)

    def resize(self, columns, rows):
        self.display.resize(self.window, columns, rows)
        self.rows = rows

    def screen(self):
        """The visible rows, trailing blanks cut."""
        raise NotImplementedError


class PrintingTerminal(Terminal):
    """An emulator that prints its screen, as plain text, to the end of a
    file when a key is pressed."""
    print_key = ""

    def __init__(self, display, workdir, command):
        super().__init__(display, workdir, command)
        self.printed = os.path.join(workdir, "printed.txt")

    def screen(self):
        offset = os.path.getsize(self.printed) if os.path.exists(self.printed) else 0
        self.display.keys(self.print_key)
        return read_dump(self.printed, offset, self.rows)


class XTerm(PrintingTerminal):
    name = "xterm"
    programs = {"xterm": "xterm"}
    print_key = "ctrl+shift+F12"

    def argv(self):
        return ["xterm", "-name", self.window_name, "-geometry", f"{COLUMNS}x{ROWS}",
                "-xrm", f"XTerm*printerCommand: cat >> {self.printed}",
                "-xrm", "XTerm*printAttributes: 0",
                "-xrm", "XTerm*VT100.translations: #override Ctrl Shift<Key>F12: print()",
                "-e", *self.command]


class URxvt(PrintingTerminal):
    name = "urxvt"
    programs = {"urxvt": "rxvt-unicode"}
    print_key = "Print"
    alt_is_escape = True

    def argv(self):
        return ["urxvt", "-name", self.window_name, "-geometry", f"{COLUMNS}x{ROWS}",
                "-print-pipe", f"cat >> {self.printed}", "-e", *self.command]


class St(PrintingTerminal):
    name = "st"
    programs = {"stterm": "stterm"}
    print_key = "shift+Print"

    # st copies everything the program writes to the file of -o as well;
    # the screen printed comes after that.
    def argv(self):
        return ["stterm", "-c", self.window_name, "-g", f"{COLUMNS}x{ROWS}", "-o", self.printed,
                "-e", *self.command]

    def find_window(self):
        return self.display.wait_for_window("--class", self.window_name)

    def screen(self):
        # What the program writes between the file's end being noted and the
        # screen being printed lands before the screen; the screen itself
        # holds no escape sequence. Printed again until none came between.
        for _ in range(20):
            rows = super().screen()
            if "\x1b" not in rows[0]:
                return rows
        raise AssertionError("st's printed screen always came after output of the program")


class TmuxInXterm(Terminal):
    name = "tmux"
    programs = {"xterm": "xterm", "tmux": "tmux"}
    escape_delay = 0.5  # tmux's default escape-time

    def __init__(self, display, workdir, command):
        super().__init__(display, workdir, command)
        self.socket = os.path.join(workdir, "tmux.sock")
        # The status line off, so that the pane is the whole 80x25 window;
        # everything else as tmux comes.
        self.config = os.path.join(workdir, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set -g status off\n")

    def argv(self):
        return ["xterm", "-name", self.window_name, "-geometry", f"{COLUMNS}x{ROWS}", "-e",
                "tmux", "-S", self.socket, "-f", self.config, "new-session", *self.command]

    def __exit__(self, *exc):
        tmux(self.socket, "kill-server", check=False)
        super().__exit__(*exc)

    def screen(self):
        return pane_rows(self.socket, self.rows)


class ScreenInXterm(Terminal):
    name = "screen"
    programs = {"xterm": "xterm", "screen": "screen"}
    escape_delay = 0.3  # screen's default maptimeout

    def __init__(self, display, workdir, command):
        super().__init__(display, workdir, command)
        self.session = self.window_name
        # A private socket folder, and no start-up message; all else as
        # screen comes.
        self.env["SCREENDIR"] = os.path.join(workdir, "screen-sockets")
        os.mkdir(self.env["SCREENDIR"], 0o700)
        self.config = os.path.join(workdir, "screenrc")
        with open(self.config, "w") as f:
            f.write("startup_message off\n")

    def screen_command(self, *args):
        return subprocess.run(["screen", "-S", self.session, "-X", *args], env=self.env,
                              capture_output=True, text=True, timeout=10)

    def argv(self):
        return ["xterm", "-name", self.window_name, "-geometry", f"{COLUMNS}x{ROWS}", "-e",
                "screen", "-c", self.config, "-S", self.session, *self.command]

    def __exit__(self, *exc):
        self.screen_command("quit")
        super().__exit__(*exc)

    def screen(self):
        dump = os.path.join(self.workdir, "hardcopy.txt")
        if os.path.exists(dump):
            os.remove(dump)
        self.screen_command("hardcopy", dump)
        return read_dump(dump, rows=self.rows)


class PTerm(Terminal):
    """PuTTY's own terminal. It has no printer for its screen: the screen
    is selected with the mouse, and the selection read."""
    name = "pterm"
    alt_is_escape = True
    # Pixels of the window that are no character cells (the scrollbar and
    # a border), from its size hints.
    FRAME_WIDTH = 16
    FRAME_HEIGHT = 2

    def argv(self):
        return ["pterm", "-T", self.window_name, "-geometry", f"{COLUMNS}x{ROWS}", "-e",
                *self.command]

    def find_window(self):
        return self.display.wait_for_window("--name", self.window_name)

    def screen(self):
        # A rectangular selection (Alt held): each row on a line of its own,
        # also a row that the terminal marks as wrapped onto the next.
        width, height = self.display.window_size(self.window)
        self.display.xdotool("keydown", "alt")
        try:
            self.display.drag(self.window, (1, 1),
                              (width - self.FRAME_WIDTH - 1, height - self.FRAME_HEIGHT - 1))
        finally:
            self.display.xdotool("keyup", "alt")
        time.sleep(0.1)
        rows = self.display.primary_selection().split("\n")
        return [row.rstrip() for row in (rows + [""] * self.rows)[:self.rows]]


ALL = [XTerm, URxvt, St, PTerm, TmuxInXterm, ScreenInXterm]
