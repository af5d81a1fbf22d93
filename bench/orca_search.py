#!/usr/bin/python3
"""Run by bench/orca-search inside orca-session: PROGRAM OUTPUT_FOLDER AIRCRAFT.
Searches a tree of AIRCRAFT aircraft folders with Orca listening, presses Shift every half
second while the search runs, and measures how long Orca takes to speak each press."""
import os
import re
import subprocess
import sys
import tempfile
import time

from orca_speech import Speech, activate, key, open_inventory

program, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
speech = Speech(out)


if speech.wait(r"Screen reader on", 0, 60) is None:
    sys.exit("FAIL: Orca did not start")
root = tempfile.mkdtemp(prefix="stowbay-orca-search-")
aircraft = os.path.join(root, "drive_c", "FS98", "Aircraft")
for i in range(count):
    folder = os.path.join(aircraft, "Aircraft %05d" % i)
    os.makedirs(folder)
    with open(os.path.join(folder, "aircraft.cfg"), "wb") as f:
        f.write(b"[fltsim]\r\ntitle=Aircraft %d\r\n" % i)
os.makedirs(os.path.join(root, "prefix", "dosdevices"))
os.symlink("../../drive_c", os.path.join(root, "prefix", "dosdevices", "c:"))
env = dict(os.environ, WINEPREFIX=os.path.join(root, "prefix"), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
env.pop("QT_QPA_PLATFORM", None)
process = subprocess.Popen([program], cwd=aircraft, env=env)
try:
    activate("Aircraft Stowbay")
    if speech.wait(r"combo box", 0, 30) is None:
        sys.exit("FAIL: the main window was not spoken")
    open_inventory(speech)
    mark = len(speech.lines())
    started = time.time()
    key("Return")
    delays = []
    while True:
        time.sleep(0.5)
        if any(re.search(r"Aircraft Detected", line) for line in speech.lines()[mark:]):
            break
        if time.time() - started > 1800:
            sys.exit("FAIL: the search did not end")
        before = len(speech.lines())
        pressed = time.time()
        key("shift")
        heard = speech.wait(r"shift", before, 120)
        delays.append((pressed - started, (heard or time.time()) - pressed, heard is not None))
        if any(re.search(r"Aircraft Detected", line) for line in speech.lines()[before:]):
            break
    ended = speech.wait(r"Aircraft Detected", mark, 1800)
    print("Search of %d aircraft: %.1f s until Orca spoke its end" % (count, (ended or time.time()) - started))
    for at, delay, heard in delays:
        print("  Shift pressed at %5.1f s: spoken after %.2f s%s" % (at, delay, "" if heard else " (never)"))
    worst = max((d for _, d, _ in delays), default=0.0)
    print("Worst: %.2f s" % worst)
    if worst > 3.0 or any(not h for _, _, h in delays):
        sys.exit("FAIL: a key took more than 3 s to be spoken")
finally:
    process.kill()
