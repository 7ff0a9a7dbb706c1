"""The controller a test plays itself, where cncsim cannot do what the test
needs: hang the line up under a reply wait, hold a pseudo-terminal without
serving it, or answer on the host end of a QEMU guest's serial line.

    controller = Controller.on_pty()          # CNCSEND_COM1=controller.path
    controller.serve(replies={8: b""})        # line 8 is never answered
    assert controller.wait_lines(8)
    controller.hang_up()

It answers "0" to every line ended by CR LF, or what `replies` says for line
N (b"" for silence), runs actions[N] before answering, and keeps every line
and byte it received, with the time each piece arrived and each reply went
out (for the tests that judge the program's waits on the wire). A whole job in a terminal uses cncsim (job_run.JobRun).
"""
import os
import select
import socket
import threading
import time


def connect(path, timeout=30.0):
    """A stream socket connected to the Unix socket `path`, once it is there."""
    deadline = time.time() + timeout
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.time() > deadline:
                raise
            time.sleep(0.05)


class Controller:
    def __init__(self, fd, path=None, sock=None):
        self.fd = fd
        self.path = path  # the device the program opens, for a pseudo-terminal
        self.sock = sock
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = None
        self.reset()

    @classmethod
    def on_pty(cls):
        """On a pseudo-terminal of its own: the program opens `path`."""
        master, slave = os.openpty()
        path = os.ttyname(slave)
        os.close(slave)
        return cls(master, path=path)

    @classmethod
    def on_socket(cls, path, timeout=30.0):
        """On the Unix socket a guest's serial line is connected to."""
        sock = connect(path, timeout)
        return cls(sock.fileno(), sock=sock)

    def reset(self, replies=None, actions=None):
        """Forgets what arrived; the next line is line 1 again."""
        with self.lock:
            self.lines = []
            self.raw = bytearray()
            self.arrivals = []  # (monotonic time, bytes)
            self.replied = {}  # line number: monotonic time its reply went out
            self.buffer = b""
            self.replies = dict(replies or {})
            self.actions = dict(actions or {})

    def serve(self, replies=None, actions=None):
        """Answers from now on, in a thread of its own."""
        self.reset(replies, actions)
        if self.thread is None:
            self.thread = threading.Thread(target=self._serve, daemon=True)
            self.thread.start()
        return self

    def _serve(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                time.sleep(0.02)  # a pseudo-terminal that nobody has open (yet)
                continue
            if not data:
                return  # the far end of the socket closed
            todo = []
            with self.lock:
                self.arrivals.append((time.monotonic(), data))
                self.raw += data
                self.buffer += data
                while b"\r\n" in self.buffer:
                    line, self.buffer = self.buffer.split(b"\r\n", 1)
                    self.lines.append(line)
                    number = len(self.lines)
                    todo.append((number, self.actions.get(number),
                                 self.replies.get(number, b"0")))
            for number, action, reply in todo:
                if action:
                    action()
                if reply:
                    self._send(reply)
                with self.lock:
                    self.replied[number] = time.monotonic()

    def _send(self, data):
        if self.sock is not None:
            self.sock.sendall(data)
            return
        while data:
            data = data[os.write(self.fd, data):]

    def received(self):
        """(lines, every byte) received since the last reset."""
        with self.lock:
            return list(self.lines), bytes(self.raw)

    def wait_lines(self, count, timeout=60.0):
        """Whether `count` lines arrived within `timeout` seconds."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if len(self.received()[0]) >= count:
                return True
            time.sleep(0.02)
        return False

    def wait_replied(self, number, timeout=10.0):
        """When the reply to line `number` went out (monotonic time)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                if number in self.replied:
                    return self.replied[number]
            time.sleep(0.01)
        raise AssertionError(f"line {number} got no reply; lines: {self.received()[0]}")

    def bytes_after(self, moment):
        """Every byte that arrived after `moment` (monotonic time)."""
        with self.lock:
            return b"".join(data for when, data in self.arrivals if when > moment)

    def first_arrival_after(self, moment):
        with self.lock:
            return min(when for when, _ in self.arrivals if when > moment)

    def hang_up(self):
        """Stops answering and closes the controller's end of the line."""
        self.stopping.set()
        if self.thread is not None:
            self.thread.join(timeout=5)
        if self.sock is not None:
            self.sock.close()
        else:
            os.close(self.fd)
