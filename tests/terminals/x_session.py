"""A private X display (Xvfb) and real key events typed into it.

    with XDisplay() as display:
        window = display.wait_for_window("--classname", "cncsend-xterm")
        display.focus(window)
        display.keys("1", "2", "Return")

Keys go in through the XTEST extension (plain `xdotool key`, no window
named), exactly as a keyboard's would: the focused emulator makes the
bytes the program reads.
"""
import os
import subprocess
import time


class XDisplay:
    def __init__(self, width=1280, height=1024):
        self.size = f"{width}x{height}x24"
        self.server = None
        self.env = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        # The server picks a free display and writes its number to the pipe.
        # Without -noreset it starts afresh whenever its last client goes,
        # and a terminal started in that moment cannot connect.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{number}")
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        try:
            self.server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait(timeout=5)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True,
                              capture_output=True, text=True, timeout=10).stdout

    def wait_for_window(self, how, name, timeout=10.0):
        """The window whose class (how="--class") or instance name
        (how="--classname") is `name`, once it is mapped."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", how, name],
                                   env=self.env, capture_output=True, text=True,
                                   timeout=10).stdout.split()
            if found:
                return found[0]
            time.sleep(0.05)
        raise AssertionError(f"no window {name} appeared")

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def keys(self, *names, gap=0.05, wait=True):
        """Types the keys (X keysyms, "alt+Left" for a chord), one after
        another, `gap` seconds apart; returns `gap` after the last, or at
        once (`wait` false) with the typing process."""
        typing = subprocess.Popen(["xdotool", "key", "--delay", str(round(gap * 1000)), *names],
                                  env=self.env)
        if wait and typing.wait(timeout=10 + gap * len(names)) != 0:
            raise RuntimeError(f"xdotool could not type {names}")
        return typing

    def drag(self, window, start, end):
        """Drags the pointer with the left button held from one point of the
        window to another (pixels from its top left corner)."""
        self.xdotool("mousemove", "--sync", "--window", window, str(start[0]), str(start[1]))
        self.xdotool("mousedown", "1")
        self.xdotool("mousemove", "--sync", "--window", window, str(end[0]), str(end[1]))
        self.xdotool("mouseup", "1")

    def window_size(self, window):
        """The window's width and height in pixels."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        fields = dict(line.split("=", 1) for line in out.split())
        return int(fields["WIDTH"]), int(fields["HEIGHT"])

    def primary_selection(self):
        """The text of the PRIMARY selection (read through Tk, which comes
        with Python)."""
        reader = ("import tkinter\n"
                  "root = tkinter.Tk()\n"
                  "root.withdraw()\n"
                  "print(root.selection_get(selection='PRIMARY'), end='')\n")
        return subprocess.run(["python3", "-c", reader], env=self.env, check=True,
                              capture_output=True, text=True, timeout=20).stdout

    def resize(self, window, columns, rows):
        """Resizes the window to columns x rows of character cells."""
        self.xdotool("windowsize", "--usehints", window, str(columns), str(rows))
