#!/usr/bin/python3
"""Run by bench/orca-lists inside orca-session: PROGRAM OUTPUT_FOLDER SIZES...
For each size N, starts the program in a folder of N aircraft folders, so that its folder list
holds N + 3 rows, and times how long Orca takes to speak each key of a keyboard user's walk
through the list: Tab into it, End, Up, Down, Home. With --results it then searches the folder
and walks the inventory's result list (N entries) the same way; with --during it walks the
result list while the search is still filling it."""
import os
import subprocess
import sys
import tempfile
import time

from orca_speech import Speech, activate, key, open_inventory

program, out = sys.argv[1], sys.argv[2]
args = sys.argv[3:]
during = "--during" in args
results = "--results" in args or during
sizes = [int(a) for a in args if not a.startswith("--")] or [500, 5000, 20000]
speech = Speech(out)


def timed(name, pattern, timeout=60, settle=0.8):
    """Presses a key; the seconds until Orca speaks a line matching the pattern, or None."""
    time.sleep(settle)  # what the last key made Orca say has been said
    mark = len(speech.lines())
    pressed = time.time()
    key(name)
    heard = speech.wait(pattern, mark, timeout)
    said = " | ".join(speech.lines()[mark:])[:120]
    return (heard - pressed if heard else None), said


def tree(count):
    root = tempfile.mkdtemp(prefix="stowbay-orca-lists-")
    aircraft = os.path.join(root, "drive_c", "FS98", "Aircraft")
    for i in range(count):
        folder = os.path.join(aircraft, "Aircraft %05d" % i)
        os.makedirs(folder)
        # During a search the aircraft have the folders of a real one, so that the search
        # takes long enough for the keys to fall within it.
        for part in ("model", "panel", "sound", "texture") if during else ():
            os.makedirs(os.path.join(folder, part))
        with open(os.path.join(folder, "aircraft.cfg"), "wb") as f:
            f.write(b"[fltsim]\r\ntitle=Aircraft %d\r\n" % i)
    os.makedirs(os.path.join(root, "prefix", "dosdevices"))
    os.symlink("../../drive_c", os.path.join(root, "prefix", "dosdevices", "c:"))
    return aircraft, os.path.join(root, "prefix")


def walk(label, count, first_key, first_pattern, last_name, first_name, settle=0.8):
    rows = [("Tab into the list" if first_key == "Tab" else first_key,) + timed(first_key, first_pattern, settle=settle),
            ("End",) + timed("End", last_name),
            ("Up",) + timed("Up", r"\S"),
            ("Down",) + timed("Down", last_name),
            ("Home",) + timed("Home", first_name)]
    worst = 0.0
    for name, taken, said in rows:
        print("%-8s %6d rows  %-18s %s   %s" % (label, count, name, "never" if taken is None else "%.2f s" % taken,
                                               said), flush=True)
        worst = max(worst, 999 if taken is None else taken)
    return worst


if speech.wait(r"Screen reader on", 0, 60) is None:
    sys.exit("FAIL: Orca did not start")
worst = 0.0
for count in sizes:
    aircraft, prefix = tree(count)
    env = dict(os.environ, WINEPREFIX=prefix, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_QPA_PLATFORM", None)
    mark = len(speech.lines())
    process = subprocess.Popen([program], cwd=aircraft, env=env)
    try:
        activate("Aircraft Stowbay")
        if speech.wait(r"combo box", mark, 60) is None:
            sys.exit("FAIL: the main window was not spoken")
        last = r"Aircraft %05d" % (count - 1)
        worst = max(worst, walk("folders", count + 3, "Tab", r"Aircraft|Folders", last, r"c:\\|drive"))
        if results:
            open_inventory(speech)
            mark = len(speech.lines())
            key("Return")
            if during:
                time.sleep(0.3)
                label = "searching"
            elif speech.wait(r"Aircraft Detected", mark, 1800) is None:
                sys.exit("FAIL: the search did not end")
            else:
                label = "results"
            # The search button (Reset once done) has the focus; Tab goes to Exit, and Tab again
            # into the result list.
            time.sleep(0.3 if during else 1)
            key("Tab")
            returned = time.time()
            worst = max(worst, walk(label, count, "Tab", r"Aircraft|found",
                                    r"(?i)aircraft\.cfg", r"(?i)aircraft\.cfg", settle=0.1 if during else 0.8))
            if during:
                ended = speech.wait(r"Aircraft Detected", mark, 1800)
                if ended is None:
                    sys.exit("FAIL: the search did not end")
                print("The search ended %.1f s after the keys began" % (ended - returned), flush=True)
    finally:
        process.kill()
        process.wait()
print("Worst: %.2f s" % worst)
