"""Figures from repeated runs: a run of the job less a run of an empty job,
repeated, shown as the median with its spread (min-max).

The noise is how far the empty run moves between repetitions: max - min
of its values. A difference counts only when every repetition's difference
is above that noise (so above zero, too); otherwise it gives no figure: its
cells read "noise", the reason is printed, and the script ends with exit
code 1 when it is done (finish()). That needs two repetitions at least.
"""
import statistics
import sys

MIN_REPS = 2
not_measured = []  # the reasons of the differences that gave no figure


def check_reps(reps):
    if reps < MIN_REPS:
        sys.exit(f"--reps {reps}: the noise is the empty run's spread, which takes "
                 f"{MIN_REPS} repetitions at least")


class Spread:
    """Values of the repetitions: median, min and max."""

    def __init__(self, values):
        self.values = list(values)
        self.median = statistics.median(self.values)
        self.low, self.high = min(self.values), max(self.values)

    def __format__(self, spec):
        return f"{self.median:{spec}} ({self.low:{spec}}-{self.high:{spec}})"


def differences(what, empty, full):
    """The differences full - empty, one per repetition, when they stand out
    from the noise; None (and the reason printed) when they do not."""
    check_reps(len(empty))
    noise = max(empty) - min(empty)
    each = [f - e for e, f in zip(empty, full, strict=True)]
    if min(each) > noise:
        return each
    shown = ", ".join(f"{d:.6g}" for d in each)
    reason = (f"{what}: the difference against the empty run ({shown}) is not above the "
              f"noise ({noise:.6g}: the empty run's spread over {len(empty)} repetitions, "
              f"{min(empty):.6g} to {max(empty):.6g})")
    print(f"no figure: {reason}", flush=True)
    not_measured.append(reason)
    return None


def per_repetition(figure, *columns):
    """The Spread of figure(values of one repetition) over the repetitions,
    or None when a column gave no figure."""
    if any(column is None for column in columns):
        return None
    return Spread(figure(*values) for values in zip(*columns, strict=True))


def cell(spread, spec):
    return "noise" if spread is None else format(spread, spec)


def finish():
    """Exit code 1 when a difference gave no figure."""
    if not_measured:
        sys.exit(f"{len(not_measured)} difference(s) not above the noise: no figure for them")
