"""Called first by every test script (through runner.py): with assertions
off (python -O, PYTHONOPTIMIZE) every assert would pass unseen, so the
script ends here with a message and exit code 1."""
import os
import sys


def refuse_without_assertions():
    if not __debug__:
        sys.exit(f"{os.path.basename(sys.argv[0])}: Python runs with assertions off "
                 "(python -O or PYTHONOPTIMIZE), so no check would run; run it without them")
