#!/usr/bin/env python3
"""splittests.py BUILDDIR OUTPREFIX STREAMS ALONE [SKIP [SKIPLABELS]]

Splits a build's tests for tools/runtests.sh into ctest -I files: OUTPREFIX-parallel (run side by
side), OUTPREFIX-stream1 .. -streamN (the serial tests, which drive the real program, dealt in turn,
each stream for an X server of its own) and OUTPREFIX-alone (names matching ALONE, run with nothing
beside them). Tests matching SKIP, or with a label matching SKIPLABELS, go in no file. Every regex is
searched as ctest does."""
import json
import re
import subprocess
import sys


def main():
    builddir, prefix, streams, alone = sys.argv[1], sys.argv[2], int(sys.argv[3]), re.compile(sys.argv[4])
    skip = re.compile(sys.argv[5]) if len(sys.argv) > 5 and sys.argv[5] else None
    skiplabels = re.compile(sys.argv[6]) if len(sys.argv) > 6 and sys.argv[6] else None
    listing = subprocess.run(["ctest", "--test-dir", builddir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    groups = {"parallel": [], "alone": []}
    for i in range(streams):
        groups["stream%d" % (i + 1)] = []
    serial = 0
    # ctest numbers the tests from 1 in the order it lists them
    for number, test in enumerate(json.loads(listing)["tests"], 1):
        name = test["name"]
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = props.get("LABELS", [])
        if skip and skip.search(name):
            continue
        if skiplabels and any(skiplabels.search(l) for l in labels):
            continue
        if alone.search(name):
            groups["alone"].append(number)
        elif props.get("RUN_SERIAL"):
            groups["stream%d" % (serial % streams + 1)].append(number)
            serial += 1
        else:
            groups["parallel"].append(number)
    for group, numbers in groups.items():
        # an empty range and then the tests by number; a group with none gets a number no test has
        with open("%s-%s" % (prefix, group), "w") as f:
            f.write(",".join(["0", "0", "0"] + [str(n) for n in numbers or [0]]) + "\n")


if __name__ == "__main__":
    main()
