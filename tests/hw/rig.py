"""The rig's machinery: a Linux guest under QEMU (TCG) with a 16550 UART
(ttyS1) and QEMU's FTDI adapter (ttyUSB0) as the controller's lines, the
operator's console (ttyS0) in a tmux pane, a control shell on ttyS2, QMP
for unplugging, and the controller (harness.controller) on the host end of
each line."""
import json
import os
import re
import socket
import sys
import time

from harness.controller import Controller, connect
from harness.tmux_pane import TmuxPane

USB_DEVICE = "ftdi"


class Qmp:
    def __init__(self, path):
        self.sock = connect(path)
        self.file = self.sock.makefile("rwb")
        self.file.readline()  # greeting
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        self.file.flush()
        while True:
            reply = json.loads(self.file.readline())
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise AssertionError(f"QMP {name}: {reply['error']}")

    def unplug(self):
        self.command("device_del", id=USB_DEVICE)

    def plug(self):
        self.command("device_add", driver="usb-serial", id=USB_DEVICE, chardev="usb")


class ControlShell:
    """The guest's shell on ttyS2: one command, its output and status."""

    def __init__(self, path):
        self.sock = connect(path)
        self.pending = b""
        self.count = 0

    def _line(self, deadline):
        while b"\n" not in self.pending:
            self.sock.settimeout(max(0.01, deadline - time.time()))
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                raise AssertionError("the guest does not answer") from None
            if not data:
                raise AssertionError("the guest's control line closed")
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode(errors="replace").rstrip("\r")

    def wait_ready(self, timeout):
        deadline = time.time() + timeout
        while True:
            line = self._line(deadline)
            if line.startswith("@@ready"):
                return float(line.split()[1])

    def run(self, command, timeout=90.0):
        """Runs the command; returns (status, output lines). What a command
        that timed out says later is passed over."""
        self.count += 1
        self.sock.sendall(f"{self.count} {command}\n".encode())
        deadline = time.time() + timeout
        out = []
        while True:
            line = self._line(deadline)
            words = line[5:].split() if line.startswith("@@rc=") else []
            if len(words) == 2 and words[0] == str(self.count):
                return int(words[1]), out
            if len(words) == 2 and words[0].isdigit():
                out = []
                continue
            out.append(line)

    def check(self, command, timeout=90.0):
        status, out = self.run(command, timeout)
        assert status == 0, f"{command}: status {status}: {out}"
        return out


class Guest:
    def __init__(self, kernel, initrd, folder):
        self.folder = folder
        self.trace_path = os.path.join(folder, "qemu-trace.log")
        sockets = {name: os.path.join(folder, name) for name in ("line", "usb", "ctl", "qmp")}
        argv = [
            "qemu-system-x86_64", "-nodefaults", "-display", "none", "-no-reboot",
            "-accel", "tcg", "-m", "256",
            "-kernel", kernel, "-initrd", initrd,
            "-append", "console=ttyS0 loglevel=1 quiet",
            "-chardev", "stdio,id=con,signal=off", "-serial", "chardev:con",
            "-chardev", f"socket,id=line,path={sockets['line']},server=on,wait=off",
            "-serial", "chardev:line",
            "-chardev", f"socket,id=ctl,path={sockets['ctl']},server=on,wait=off",
            "-serial", "chardev:ctl",
            "-device", "qemu-xhci",
            "-chardev", f"socket,id=usb,path={sockets['usb']},server=on,wait=off",
            "-device", f"usb-serial,id={USB_DEVICE},chardev=usb",
            "-qmp", f"unix:{sockets['qmp']},server=on,wait=off",
            # What the FTDI adapter is told (modem lines among it).
            "-d", "trace:usb_serial_handle_control", "-D", self.trace_path,
        ]
        self.started = time.time()
        self.pane = TmuxPane(argv, width=80, height=25)
        self.pane.start()
        try:
            self.ctl = ControlShell(sockets["ctl"])
            self.qmp = Qmp(sockets["qmp"])
            self.line = Controller.on_socket(sockets["line"]).serve()
            self.usb = Controller.on_socket(sockets["usb"]).serve()
        except Exception:
            # QEMU did not come up: what it said is on the pane.
            print("\n".join(self.pane.screen()), file=sys.stderr)
            self.pane.kill()
            self.pane.tmpdir.cleanup()
            raise

    def trace_size(self):
        return os.path.getsize(self.trace_path)

    def modem_control(self, since):
        """The modem lines the FTDI adapter was told to set after the trace
        had `since` bytes: a list of (line, on) with line "DTR" or "RTS"."""
        with open(self.trace_path, errors="replace") as f:
            f.seek(since)
            text = f.read()
        changes = []
        for value in re.findall(r"got control 0x4001, value (0x[0-9a-f]+)", text):
            value = int(value, 16)
            for line, bit in (("DTR", 0x1), ("RTS", 0x2)):
                if value & (bit << 8):  # the high byte says which lines change
                    changes.append((line, bool(value & bit)))
        return changes

    def boot(self, timeout=180.0):
        uptime = self.ctl.wait_ready(timeout)
        return time.time() - self.started, uptime

    def stop(self):
        try:
            self.ctl.sock.sendall(b"0 poweroff -f\n")
            self.pane.exit_status(timeout=20)
        except (OSError, AssertionError):
            pass
        self.pane.kill()
        self.pane.tmpdir.cleanup()
