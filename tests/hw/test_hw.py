"""cncsend on real serial drivers: the Linux build, unchanged, in a Linux
guest under QEMU, with the job on the 8250/16550 driver (/dev/ttyS1) and on
ftdi_sio (/dev/ttyUSB0). Every scenario is checked by what reached the
controller, the exit code and the operator's screen. One guest serves all
scenarios, in this order.

    PYTHONPATH=tests python3 tests/hw/test_hw.py [BUILD_DIR]

Each scenario is a test of the harness's runner (tests/harness), its note
on its ok line; a machine without QEMU or busybox skips each, naming them.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from harness.job_run import preparation
from harness.runner import Skip, finish, note, run_all
from rig import Guest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ANSWERS = (10, -5, 3, 800)
PREPARATION = preparation(*ANSWERS)  # factors 1,1,1
SPINDLE_OFF = b"@0B 65530,0"
QUESTIONS = ("Verschiebung in x ?", "Verschiebung in y ?", "Verschiebung in z ?",
             "Spindeldrehzahl ?")
CUTTER = "Fräserhöhe einstellen, Return für weiter .."
UART, USB = "/dev/ttyS1", "/dev/ttyUSB0"
# The line as the controller's port string asks for it, with cncsend's
# low-latency request granted.
CONFIGURED = ("speed=9600 bits=8 parity=none stop=1 raw=1 crtscts=0 xonxoff=0 dtr=1 rts=0 "
              "low_latency=1")
# What another program may leave on the UART, and the line as it then is.
DIRTY = "parenb parodd cstopb cs7 crtscts ixon"
LEFT_DIRTY = "bits=7 parity=on stop=2 raw=0 crtscts=1 xonxoff=1"


def job_lines():
    lines = [b"G01 X%d Y%d F300" % (i, 2 * i) for i in range(1, 121)]
    lines[10] = "(Fräserhöhe prüfen: ½ Zoll, 25°)".encode("cp437")
    # Flow-control and other control bytes pass a raw line untouched.
    lines[20] = b"XON\x11 XOFF\x13 NUL\x00 ESC\x1b DEL\x7f SUB\x1a END"
    lines[30] = b"G01 " + b"X1.5 Y2.5 " * 500
    return lines


JOB = job_lines()
SHORT_JOB = [b"G01 X%d Y%d Z-1 F300" % (i, i) for i in range(1, 41)]


class Scenarios:
    def __init__(self, guest):
        self.guest = guest
        self.pane = guest.pane
        self.ctl = guest.ctl

    # -- steps shared by the scenarios --------------------------------------
    def start(self, name, device, controller, replies=None, actions=None, job="job.nc",
              record=False):
        controller.reset(replies, actions)
        self.ctl.check(f"RECORD={'1' if record else ''}; start {name} {device} {job}")

    def answer(self, values=ANSWERS):
        for question, value in zip(QUESTIONS, values):
            self.pane.wait_for(question, timeout=60)
            self.pane.send_keys(str(value), "Enter")

    def finish_preparation(self):
        self.pane.wait_for(CUTTER + "\n?", timeout=60)
        self.pane.send_keys("Enter")

    def exit_code(self, name, tenths=600):
        status, out = self.ctl.run(f"finish {name} {tenths}")
        if status != 0:
            self.ctl.run("kill $(pidof cncsend)")
            raise AssertionError("cncsend did not end; screen:\n" + "\n".join(self.pane.screen()))
        return int(out[-1])

    def line(self, device):
        return self.ctl.check(f"/hw/hwtool line {device}")[-1]

    def latency(self):
        return int(self.ctl.check(f"latency {USB}")[-1])

    def whole_job(self, name, device, controller):
        self.answer()
        self.finish_preparation()
        assert self.exit_code(name) == 0
        lines, raw = controller.received()
        expected = PREPARATION + JOB + [SPINDLE_OFF]
        assert lines == expected, first_difference(lines, expected)
        assert raw == b"".join(line + b"\r\n" for line in expected)
        assert self.pane.row(10).endswith("  100"), self.pane.screen()

    # -- the scenarios ------------------------------------------------------
    def uart_job_and_line_settings(self):
        # The UART as another program left it: cncsend must set every mode.
        self.ctl.check(f"stty -F {UART} {DIRTY}")
        before = self.line(UART)
        assert LEFT_DIRTY in before and before.endswith("low_latency=0"), before
        self.start("uart", UART, self.guest.line)
        self.pane.wait_for(QUESTIONS[0], timeout=60)
        during = self.line(UART)
        assert during == CONFIGURED, during
        self.whole_job("uart", UART, self.guest.line)
        after = self.line(UART)
        assert after.endswith("low_latency=0"), after
        return (f"{len(JOB)} job lines byte for byte; the line left as `stty {DIRTY}`, "
                f"during the run: {during}")

    def usb_job_latency_and_second_program(self):
        self.ctl.check(f"plug {USB}")
        # QEMU's adapter starts at 0; a real FTDI chip's default is 16.
        self.ctl.check("echo 16 > /sys/bus/usb-serial/devices/ttyUSB0/latency_timer")
        before = self.latency()
        trace = self.guest.trace_size()
        self.start("usb", USB, self.guest.usb)
        self.pane.wait_for(QUESTIONS[0], timeout=60)
        during, timer = self.line(USB), self.latency()
        assert during == CONFIGURED, during
        # The open raises both lines; the set-up drops RTS, and drops DTR
        # and raises it again.
        changes = self.guest.modem_control(trace)
        assert changes[-3:] == [("RTS", False), ("DTR", False), ("DTR", True)], changes
        out = self.ctl.check(f"beside {USB} job.nc")
        assert out[-1] == "@@exit=1", out
        said = " ".join(out[:-1])  # in code page 437: no terminal, no UTF-8
        assert "Die Schnittstelle COM1 (/dev/ttyUSB0) kann nicht ge" in said, out
        assert "ffnet werden: Device or resource busy (cncsend, Prozess " in said, out
        self.whole_job("usb", USB, self.guest.usb)
        after = self.latency()
        assert (before, timer, after) == (16, 1, 16), (before, timer, after)
        return (f"latency timer {before} before, {timer} during, {after} after; "
                "DTR dropped and raised at the start; second cncsend refused, naming the first")

    def reader_holding_the_port_is_named(self):
        # A plain reader of the operator's own, on another name for the same
        # device: compared by device number, it is found all the same.
        self.ctl.check("mknod /tmp/cnc-line c 4 65 && chown 1000:1000 /tmp/cnc-line")
        out = self.ctl.check("holds_port cat /tmp/cnc-line")
        reader = out[-1].split("=")[1]
        try:
            self.start("held", UART, self.guest.line)
            code = self.exit_code("held", tenths=150)
            screen = self.pane.flat()
        finally:
            self.ctl.run(f"kill {reader}")
        shown = ("Die Schnittstelle COM1 (/dev/ttyS1) kann nicht geöffnet werden: "
                 f"Device or resource busy (cat, Prozess {reader})")
        assert shown in screen, self.pane.screen()
        assert code == 1
        assert self.guest.line.received() == ([], b"")
        return f"refused, naming cat and its process {reader}"

    def silent_controller_and_escape(self):
        first = len(PREPARATION) + 1
        self.start("silent", UART, self.guest.line, replies={first + 2: b""})
        self.answer()
        self.finish_preparation()
        assert self.guest.line.wait_lines(first + 2)
        time.sleep(2)
        assert self.ctl.run("running silent")[0] == 0, "ended without a reply"
        self.pane.send_keys("Escape")
        pressed = time.time()
        assert self.exit_code("silent") == 0
        took = time.time() - pressed
        lines, _ = self.guest.line.received()
        assert lines == PREPARATION + JOB[:3], lines
        after = self.line(UART)
        assert after.endswith("low_latency=0"), after
        return f"waited 2 s for the reply; Escape ended it with 0 ({took:.2f} s incl. polling)"

    def ctrl_c_puts_the_timer_back(self):
        self.start("ctrlc", USB, self.guest.usb)
        self.pane.wait_for(QUESTIONS[0], timeout=60)
        during = self.latency()
        self.pane.send_keys("C-c")
        code = self.exit_code("ctrlc")
        after = self.latency()
        assert code == 130, code
        assert (during, after) == (1, 16), (during, after)
        return f"exit {code}; latency timer {during} during, {after} after"

    def unplug_during_the_questions(self):
        self.start("unplug1", USB, self.guest.usb)
        self.pane.wait_for(QUESTIONS[0], timeout=60)
        self.guest.qmp.unplug()
        self.ctl.check(f"gone {USB}")
        self.answer()
        assert self.exit_code("unplug1") == 1
        shown = 'Die Verbindung zur Steuerung ist unterbrochen (Befehl "@07").'
        assert shown in self.pane.flat(), self.pane.screen()
        assert self.guest.usb.received() == ([], b"")
        self.guest.qmp.plug()
        self.ctl.check(f"plug {USB}")
        return "noticed at the first command, exit 1"

    def unplug_in_the_middle_of_a_job(self):
        line_50 = len(PREPARATION) + 50
        unplugged = []

        def unplug():
            self.guest.qmp.unplug()
            unplugged.append(time.time())

        self.start("unplug2", USB, self.guest.usb, replies={line_50: b""},
                   actions={line_50: unplug})
        self.answer()
        self.finish_preparation()
        shown = "Die Verbindung zur Steuerung ist unterbrochen (Zeile 50 des Auftrags)."
        self.pane.wait_for(shown, timeout=60)
        took = time.time() - unplugged[0]
        assert self.exit_code("unplug2") == 1
        lines, _ = self.guest.usb.received()
        assert lines == PREPARATION + JOB[:50], first_difference(lines, PREPARATION + JOB[:50])
        return f"message for line 50 on the screen {took:.2f} s after the unplug, exit 1"


    def uart_receive_fifo_trigger(self):
        # QEMU's 16550 keeps the FIFO's time-out of four characters' time: a
        # reply of one byte under the trigger level waits for it.
        medians = {}
        for trigger in (8, 1):
            name = f"fifo{trigger}"
            self.ctl.check(f"echo {trigger} > /sys/class/tty/ttyS1/rx_trig_bytes")
            self.start(name, UART, self.guest.line, job="short.nc", record=True)
            self.answer()
            self.finish_preparation()
            assert self.exit_code(name) == 0
            assert self.guest.line.received()[0] == PREPARATION + SHORT_JOB + [SPINDLE_OFF]
            record = "\n".join(self.ctl.check(f"cat /tmp/{name}.log"))
            times = [float(m) for m in re.findall(r' line \d+ ".*" reply "0" ([0-9.]+) ms', record)]
            assert len(times) == len(SHORT_JOB), times
            medians[trigger] = sorted(times)[len(times) // 2]
        self.ctl.check("echo 8 > /sys/class/tty/ttyS1/rx_trig_bytes")
        assert medians[1] < medians[8] - 2, medians
        return (f"median reply {medians[8]:.1f} ms with the FIFO trigger at 8 bytes, "
                f"{medians[1]:.1f} ms at 1 byte")


def first_difference(got, expected):
    for i, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            return f"line {i + 1}: got {a[:60]!r}, expected {b[:60]!r}"
    return f"{len(got)} lines, expected {len(expected)}"


def build_guest(build, folder):
    kernel_dir = subprocess.run([os.path.join(ROOT, "tools", "hw", "fetch-kernel")], check=True,
                                capture_output=True, text=True).stdout.strip().splitlines()[-1]
    files = os.path.join(folder, "files")
    os.makedirs(files)
    with open(os.path.join(files, "down.cfg"), "wb") as f:
        f.write(b"1,1,1\r\n")
    for name, lines in (("job.nc", JOB), ("short.nc", SHORT_JOB)):
        with open(os.path.join(files, name), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))
    initrd = os.path.join(folder, "guest.cpio.gz")
    subprocess.run([os.path.join(ROOT, "tools", "hw", "make-guest"),
                    os.path.join(build, "src", "app", "cncsend"), kernel_dir, files, initrd],
                   check=True)
    return os.path.join(kernel_dir, "vmlinuz"), initrd


def missing_tools():
    """What the rig needs and the machine lacks, with the Debian packages."""
    missing = []
    if shutil.which("qemu-system-x86_64") is None:
        missing.append("qemu-system-x86_64 (Debian package qemu-system-x86)")
    if not os.path.exists("/bin/busybox"):
        missing.append("/bin/busybox (Debian package busybox-static)")
    return missing


# In this order, in one guest.
SCENARIOS = ("uart_job_and_line_settings", "usb_job_latency_and_second_program",
             "reader_holding_the_port_is_named", "uart_receive_fifo_trigger",
             "silent_controller_and_escape",
             "ctrl_c_puts_the_timer_back", "unplug_during_the_questions",
             "unplug_in_the_middle_of_a_job")
# A scenario's longest wait is the guest's for cncsend's end (60 s).
SCENARIO_TIMEOUT = 300


def scenario_test(scenarios, name):
    def test():
        try:
            note(getattr(scenarios, name)())
        except BaseException:
            # The next scenario starts from a guest without a cncsend.
            scenarios.ctl.run("kill $(pidof cncsend) 2>/dev/null; true")
            raise
    return test


def skipped(why):
    def test():
        raise Skip(why)
    return test


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    missing = missing_tools()
    if missing:
        finish(run_all({name: skipped(f"needs {', '.join(missing)}") for name in SCENARIOS}))
    started = time.time()
    with tempfile.TemporaryDirectory(prefix="cncsend-hw-") as folder:
        kernel, initrd = build_guest(build, folder)
        print(f"hw: kernel {os.path.getsize(kernel) / 1e6:.1f} MB, "
              f"initramfs {os.path.getsize(initrd) / 1e6:.1f} MB, "
              f"built in {time.time() - started:.1f} s", flush=True)
        guest = Guest(kernel, initrd, folder)
        try:
            boot, uptime = guest.boot()
            print(f"hw: guest up after {boot:.1f} s (its own clock: {uptime:.1f} s)", flush=True)
            scenarios = Scenarios(guest)
            outcomes = run_all({name: scenario_test(scenarios, name) for name in SCENARIOS},
                               timeout=SCENARIO_TIMEOUT)
        finally:
            guest.stop()
    print(f"hw: {time.time() - started:.1f} s in all", flush=True)
    finish(outcomes)


if __name__ == "__main__":
    main()
