"""One cncsend run against cncsim at 9600 baud, in a terminal of the
matrix. The terminal runs a shell that notes `stty -a` before and after,
and the exit code; the run's folder holds cncsend's copy, down.cfg (all
factors 1), the job and cncsim's log of the wire.
"""
import os
import shlex
import shutil
import tempfile
import time

from harness.job_run import CNCSEND, CNCSIM, PREPARATION_COUNT, unescape
from harness.tmux_pane import pid_of, wait_until_no_echo

SPINDLE_OFF = b"@0B 65530,0"


def job_lines(count):
    return [b"@0A%d,3000,0,3000,0,3000,0,30" % i for i in range(count)]


class JobInTerminal:
    def __init__(self, terminal_class, display, job_length, job_control=False):
        self.dir = tempfile.mkdtemp(prefix="cncsend-terminal-")
        self.exe = os.path.join(self.dir, "cncsend")
        shutil.copy2(CNCSEND, self.exe)
        self.job = job_lines(job_length)
        self.write("down.cfg", b"1,1,1\r\n")
        self.write("job.nc", b"".join(line + b"\r\n" for line in self.job))
        self.log = os.path.join(self.dir, "received.log")
        q = shlex.quote
        run = f"{q(CNCSIM)} --baud 9600 --log {q(self.log)} --summary summary.txt -- {q(self.exe)} job.nc"
        shell = "sh"
        if job_control:
            # As an interactive shell runs it: Ctrl+Z stops the job (exit
            # code 148), the shell puts back its own terminal settings, and
            # the command typed then (fg) continues the job. The shell sees
            # the job stop when cncsim stops, which may be before cncsend
            # has given the terminal back: without the shell's own settings
            # its read would meet cncsend's raw mode and find no command.
            # urxvt starts its command with the stop signals ignored.
            shell = "bash"
            run = (f"set -m; shell_settings=$(stty -g); "
                   f"env --default-signal=TSTP,TTIN,TTOU {run}; s=$?; "
                   f"if [ $s -eq 148 ]; then stty \"$shell_settings\"; read -r command; "
                   f"eval \"$command\"; s=$?; fi; (exit $s)")
        script = (f"stty -a > stty.before; {run}; "
                  f"echo $? > status.tmp; mv status.tmp status; stty -a > stty.tmp; mv stty.tmp stty.after; "
                  f"exec sleep 100000")
        self.terminal = terminal_class(display, self.dir, [shell, "-c", script])

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read(self, name):
        try:
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def __enter__(self):
        try:
            self.terminal.__enter__()
        except BaseException:
            shutil.rmtree(self.dir, ignore_errors=True)
            raise
        return self

    def __exit__(self, *exc):
        self.terminal.__exit__(*exc)
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- the wire --------------------------------------------------------
    def lines_logged(self):
        data = self.read("received.log")
        return data.count(b"\n") if data else 0

    def wait_for_lines(self, count, timeout=20.0):
        deadline = time.time() + timeout
        while self.lines_logged() < count:
            if time.time() > deadline:
                raise AssertionError(f"only {self.lines_logged()} lines reached the controller")
            time.sleep(0.01)

    def wait_for_job_lines(self, count):
        self.wait_for_lines(PREPARATION_COUNT + count)

    def received(self):
        """The lines on the wire, in order."""
        return [unescape(raw.split(b"\t")[1])
                for raw in (self.read("received.log") or b"").split(b"\n") if raw]

    # -- the program -----------------------------------------------------
    def wait_until_stopped(self, timeout=5.0):
        """Waits until cncsend is stopped (Ctrl+Z)."""
        if self.exit_status(0.2) is not None:
            raise AssertionError(f"cncsend ended before it was stopped: exit code {self.read('status')!r}, "
                                 f"{self.lines_logged()} lines on the wire")
        pid = pid_of(self.exe)
        deadline = time.time() + timeout
        while time.time() < deadline:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "T":
                    return
            time.sleep(0.02)
        raise AssertionError("cncsend did not stop")

    def wait_until_reading(self, timeout=10.0):
        wait_until_no_echo(os.readlink(f"/proc/{pid_of(self.exe)}/fd/0"), timeout)

    def exit_status(self, timeout):
        """The exit code, or None when cncsend is still running."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            status = self.read("status")
            if status is not None:
                return int(status)
            time.sleep(0.02)
        return None

    def terminal_settings_kept(self, timeout=5.0):
        """Whether `stty -a` after cncsend ended is what it was before (true
        while cncsend still runs: that is a fault of its own)."""
        if self.read("status") is None:
            return True
        deadline = time.time() + timeout
        while self.read("stty.after") is None and time.time() < deadline:
            time.sleep(0.05)
        return self.read("stty.before") == self.read("stty.after")
