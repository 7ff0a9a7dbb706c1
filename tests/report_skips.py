"""After ctest, for `make test`: the tests that were skipped, each with the
reasons its output gives, and how many.

    python3 tests/report_skips.py BUILD/Testing/junit.xml

ctest's JUnit report (--output-junit) holds the outcome and the output of
every test. A skipped end-to-end script counts each of its tests that
skipped (its "skip NAME: why" lines); any other skipped ctest test counts
once. With CNCSEND_NO_SKIPS set (CI, which installs every tool the tests
use) a skip is an error: exit code 1.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree


def skipped_tests(report):
    """(ctest test, [reasons]) of each test that did not run."""
    found = []
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        skipped = case.find("skipped")
        if skipped is None:
            continue
        output = case.findtext("system-out") or ""
        reasons = [line for line in output.splitlines() if line.startswith("skip ")]
        found.append((case.get("name"), reasons or [skipped.get("message", "skipped")]))
    return found


def main():
    skipped = skipped_tests(sys.argv[1])
    count = sum(len(reasons) for _, reasons in skipped)
    if not skipped:
        print("0 tests skipped.")
        return 0
    print(f"\n{count} test{'s' if count != 1 else ''} skipped:")
    for name, reasons in skipped:
        print(f"  {name}")
        for reason in reasons:
            print(f"    {reason}")
    print("(the README's Quick start names the packages that add them)")
    if os.environ.get("CNCSEND_NO_SKIPS"):
        print("CNCSEND_NO_SKIPS is set: every test must run here", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
