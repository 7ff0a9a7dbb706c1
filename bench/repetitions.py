"""Figures from repeated runs: a run of the job less a run of an empty job,
repeated, shown as the median with its spread (min-max).

The noise is how far the empty run moves between repetitions: max - min
of its values. A difference counts only when every repetition's difference
is above that noise (so above zero, too); otherwise the script ends with a
message instead of a figure. That needs two repetitions at least.
"""
import statistics
import sys

MIN_REPS = 2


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
    from the noise; the script ends otherwise."""
    check_reps(len(empty))
    noise = max(empty) - min(empty)
    each = [f - e for e, f in zip(empty, full, strict=True)]
    if min(each) <= noise:
        shown = ", ".join(f"{d:.6g}" for d in each)
        sys.exit(f"{what}: the difference against the empty run ({shown}) is not above the "
                 f"noise ({noise:.6g}: the empty run's spread over {len(empty)} repetitions, "
                 f"{min(empty):.6g} to {max(empty):.6g}); no figure")
    return each
