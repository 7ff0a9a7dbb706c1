"""Random operator sessions, one per seed, the same on every machine.

A session is what an operator and a controller do in one run: the down.cfg
beside the program (or none), the job file, the keys typed at each question
and each pause, the controller's replies and delays, and whether and when
Escape ends the run. It is plain data (JSON), so that a build can be driven
through it in a process of its own.

What the program does with it follows from the replies alone: each command
reads one byte of what the controller has sent so far, so `plan` works out
which commands pause for Enter and where the program waits for a reply that
never comes.
"""
import random

QUESTIONS = ["Verschiebung in x ? ", "Verschiebung in y ? ", "Verschiebung in z ? ",
             "Spindeldrehzahl ? "]
PREPARATION = 6  # @07, @0R7, the move, @0n7, the empty command, spindle on
CUTTER_COMMAND = 5  # the empty command, after which the cutter-height question comes
SPINDLE_ON = 6
WIDTH = 80  # the pane's, which is the line editor's line width

CFG_FORMS = [
    None,  # missing
    b"2,2,1\r\n", b"3 -2 1\n", b"7\r\n8\r\n9", b"  5 , 6 ,7\r\n", b"-4,0,12\r\n",
    b"65536,65536,2147483647\r\n",  # products wrap
    b"abc,xyz,1\r\n", b"12abc,3\r\n", b"\x84\x94,\x81\r\n", b"", b"4\r\n",
    b"1.5,2e1,&H10\r\n", b"\x1a1,2,3\r\n", b"9,8,7,6,5\r\n",
]

REPLY_KINDS = {
    "error": [b"1", b"E", b"9", b"\x84", b"\xe1", b"?"],
    "control": [b"\x1b", b"\x01", b"\x05", b"\x0e", b"\x0f", b"\x7f", b"\x07", b"\x08",
                b"\t", b"\r", b"\n", b"\x00"],
    "two bytes": [b"10", b"01", b"0\x1b", b"E0", b"00"],
}

# Seed by seed in turn, so that any few sessions in a row have each.
ENDINGS = ["end", "held job line", "end", "countdown", "end", "spindle on"]


def _job(rng):
    """Job bytes: lines of every kind, each with a line end of its own."""
    ends = [b"\r\n", b"\n", b"\r"]
    lines = []
    for _ in range(rng.randint(0, 7)):
        kind = rng.choice(["plain", "plain", "long", "high", "nul", "ctrl-z", "empty"])
        if kind == "plain":
            line = b"G01 X%d Y%d" % (rng.randint(-999, 999), rng.randint(0, 99))
        elif kind == "long":
            line = b"".join(b"X%d " % rng.randint(0, 9999) for _ in range(rng.randint(30, 90)))
        elif kind == "high":
            line = bytes(rng.choice(b"G1 \x84\x94\x81\xe1\xdb\xff\x80") for _ in range(12))
        elif kind == "nul":
            line = b"G0\x00X1\x00"
        elif kind == "ctrl-z":
            line = b"M30\x1aM2"
        else:
            line = b""
        lines.append(line + rng.choice(ends))
    if lines and rng.random() < 0.3:
        lines[-1] = lines[-1].rstrip(b"\r\n")  # the last line without its end
    if rng.random() < 0.1:
        lines.append(b"\x1a")  # a DOS end-of-file mark
    return b"".join(lines)


def _answer(rng, number, wrap):
    """Keys for one answer: the text typed, edited with the editor's keys,
    then Enter. With wrap the text runs past the end of the row."""
    keys = []
    text = str(number)
    if wrap:
        text = text + " " + "".join(rng.choice("0123456789 ,") for _ in range(rng.randint(70, 120)))
    keys.append(text)
    for _ in range(rng.randint(0, 4)):
        keys.append(rng.choice(["Left", "Left", "Right", "BSpace", "DC", "Home", "End"]))
        if rng.random() < 0.5:
            keys.append(rng.choice(["1", "-", "7", "0", "\u00e4"]))
    if wrap and rng.random() < 0.5:
        keys += [rng.choice(["Up", "Down"]), "9"]
    keys.append("Enter")
    return keys


def _pause_keys(rng):
    """Keys at a pause: Enter, after some text now and then."""
    if rng.random() < 0.7:
        return ["Enter"]
    return [rng.choice(["weiter", "x", "\u00e4\u00f6\u00fc"]),
            rng.choice(["Left", "BSpace", "End", "Escape"]), "Enter"]


def make_session(seed):
    """The session of a seed."""
    rng = random.Random(seed)
    while True:
        session = _draw(rng, seed)
        if plan(session) is not None:
            return session


def _draw(rng, seed):
    job = _job(rng) if rng.random() > 0.08 else None  # None: the job file is missing
    job_lines = count_lines(job)
    total = PREPARATION + job_lines + 1  # and spindle off
    ending = ENDINGS[seed % len(ENDINGS)]
    if ending != "end" and job_lines == 0:
        ending = "end"
    replies = {}
    for command in range(1, total + 1):
        if rng.random() < 0.22:
            kind = rng.choice(list(REPLY_KINDS))
            replies[command] = rng.choice(REPLY_KINDS[kind])
    if seed % 2 == 0:
        # A control byte drawn in the reply cell, every other session: an
        # ESC in every fourth, to a job line where there is one.
        command = total if job_lines == 0 else rng.randint(PREPARATION + 1, total - 1)
        replies[command] = b"\x1b" if seed % 4 == 0 else rng.choice(REPLY_KINDS["control"])
    delays = {}
    for command in rng.sample(range(1, total + 1), k=min(total, rng.randint(0, 3))):
        delays[command] = rng.choice([20, 80, 250])
    held = None
    if ending == "held job line":
        held = rng.randint(PREPARATION + 1, PREPARATION + job_lines)
    elif ending in ("countdown", "spindle on"):
        held = PREPARATION + 1
    if held is not None:
        replies[held] = b""
        for command in range(held + 1, total + 1):
            replies.pop(command, None)
    if ending == "spindle on":
        delays[SPINDLE_ON] = 700
    wraps = rng.sample(range(5), k=rng.choice([0, 0, 1, 2]))
    answers = [_answer(rng, rng.randint(-50, 900), i in wraps) for i in range(4)]
    cutter = _answer(rng, rng.randint(0, 9), 4 in wraps) if rng.random() < 0.4 else ["Enter"]
    return {
        "seed": seed,
        "cfg": None if (cfg := rng.choice(CFG_FORMS)) is None else cfg.hex(),
        "job": None if job is None else job.hex(),
        "answers": answers,
        "cutter": cutter,
        "replies": {str(k): v.hex() for k, v in sorted(replies.items())},
        "delays": {str(k): v for k, v in sorted(delays.items())},
        "ending": ending,
        "held": held,
        "pause_keys": [_pause_keys(rng) for _ in range(total)],
    }


def count_lines(job):
    """Lines the program sends of a job file: each line end ends one, CR LF
    counts once, and a last line without an end counts too."""
    if not job:
        return 0
    count = 0
    i = 0
    while i < len(job):
        if job[i] in b"\r\n":
            count += 1
            i += 2 if job[i:i + 2] == b"\r\n" else 1
            continue
        i += 1
        if i == len(job):
            count += 1
    return count


def plan(session):
    """Per command, what the program does after it: "pause" (a reply other
    than "0"), "go on" or "wait" (no reply byte comes: the run hangs there).
    None when the session would hang where no Escape can end it."""
    job_lines = count_lines(bytes.fromhex(session["job"])) if session["job"] else 0
    total = PREPARATION + job_lines + 1
    stream = b""
    steps = []
    for command in range(1, total + 1):
        stream += bytes.fromhex(session["replies"].get(str(command), "30"))
        if len(stream) < command:
            if command != session["held"]:
                return None
            steps.append("wait")
            return steps
        steps.append("go on" if stream[command - 1:command] == b"0" else "pause")
    if session["held"] is not None:
        return None  # the held line got a byte of an earlier reply
    return steps


def cncsim_options(session):
    options = []
    for command, reply in session["replies"].items():
        options += ["--reply", f"{command}=" + "".join(f"\\x{b:02x}" for b in bytes.fromhex(reply))]
    for command, ms in session["delays"].items():
        options += ["--line-delay", f"{command}={ms}"]
    return options
