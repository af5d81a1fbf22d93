#!/usr/bin/python3
"""The program used with Orca, keyboard only: at each step, what Orca speaks.

Run by orca-session, which starts Orca with speech written to OUTPUT_FOLDER/speech.txt, one
utterance a line. Usage: orca_journey.py PROGRAM OUTPUT_FOLDER
Writes the journey as spoken to OUTPUT_FOLDER/journey.txt; exits non-zero when a step is not
spoken as expected.
"""
import os
import re
import subprocess
import sys
import time

from sampletree import sample_tree

program, out = sys.argv[1], sys.argv[2]
speech_file = os.path.join(out, "speech.txt")
journey = open(os.path.join(out, "journey.txt"), "w")
failures = []


def log(line):
    print(line, flush=True)
    journey.write(line + "\n")
    journey.flush()


def spoken_lines():
    with open(speech_file, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n") for line in f]


class Step:
    """What Orca speaks from the moment a step begins."""

    def __init__(self, title):
        self.title = title
        self.start = len(spoken_lines())
        self.began = time.time()

    def said(self):
        return spoken_lines()[self.start:]

    def wait(self, pattern, timeout=10.0):
        """Waits until Orca has spoken a line matching the pattern; returns the seconds taken."""
        end = time.time() + timeout
        while time.time() < end:
            if any(re.search(pattern, line) for line in self.said()):
                return time.time() - self.began
            time.sleep(0.05)
        return None

    def expect(self, *patterns, timeout=10.0, absent=(), once=()):
        """Every pattern spoken, in this order, none of the absent ones, and each of the once
        ones exactly once."""
        taken = self.wait(patterns[-1], timeout)
        time.sleep(0.7)  # what follows at once belongs to the step too
        said = self.said()
        text = " | ".join(said)
        log("%s\n    Orca: %s" % (self.title, text if said else "(silence)"))
        position = 0
        for pattern in patterns:
            found = re.compile(pattern).search(text, position)
            if found is None:
                failures.append("%s: %r not spoken" % (self.title, pattern))
                log("    FAIL: %r not spoken in order" % pattern)
                return taken
            position = found.end()
        for pattern in absent:
            if any(re.search(pattern, line) for line in said):
                failures.append("%s: %r spoken" % (self.title, pattern))
                log("    FAIL: %r spoken" % pattern)
        for pattern in once:
            times = len(re.findall(pattern, text))
            if times != 1:
                failures.append("%s: %r spoken %d times" % (self.title, pattern, times))
                log("    FAIL: %r spoken %d times" % (pattern, times))
        if taken is not None:
            log("    (%.1f s)" % taken)
        return taken


def key(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(0.3)


def step(title, keys, *patterns, timeout=10.0, absent=(), once=()):
    s = Step(title)
    key(*keys)
    return s.expect(*patterns, timeout=timeout, absent=absent, once=once)


def activate(title):
    for _ in range(10):
        done = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                               "^%s$" % re.escape(title), "windowactivate", "--sync"],
                              capture_output=True, timeout=10)
        if done.returncode == 0:
            return
        time.sleep(0.5)
    sys.exit("FAIL: the window %r could not be activated" % title)


# Orca is ready once it has said that it is on.
ready = Step("Orca starts")
if ready.wait(r"Screen reader on", 60) is None:
    sys.exit("FAIL: Orca did not start; see orca-output.txt and orca-debug.txt")

# A drive C: with two aircraft, one enabled and one parked; the program starts in their folder.
aircraft, env = sample_tree("stowbay-orca-")
began = time.time()
s = Step("The program opens")
process = subprocess.Popen([program], cwd=aircraft, env=env)
try:
    activate("Aircraft Stowbay")
    s.expect(r"Aircraft Stowbay", r"c: \[drive_c\]", timeout=20)

    step("Tab to the folders", ["Tab"], r"Folders")
    # The folders read as a tree: a subfolder closed, the folder Enter opened open.
    step("Down to the Cub's folder", ["Down", "Down"], r"Cub.*collapsed")
    step("Enter opens it", ["Return"], r"Cub.*expanded")
    step("Tab to the files", ["Tab"], r"Aircraft configuration files")
    step("Space selects aircraft.cfg", ["space"], r"Piper J-3 Cub", r"No photo shown")
    step("Tab to the park button", ["Tab"], r"STOWBAY Aircraft.*button")
    # The notice is spoken as it opens, not after a queue of progress values.
    taken = step("Enter parks the aircraft", ["Return"], r"Stowbayed", r"STOWBAYED", r"OK.*button", timeout=30)
    if taken is None or taken > 5:
        failures.append("the notice was spoken %s" % ("never" if taken is None else "after %.1f s" % taken))
    step("Enter closes the notice", ["Return"], r"aircraft\.dis|Enable Aircraft")
    step("Enter enables it again", ["Return"], r"Removed from Stowbay", r"On the Ramp & Ready", r"OK.*button", timeout=30)
    step("Enter closes the notice", ["Return"], r"aircraft\.cfg|STOWBAY Aircraft")
    step("F10 opens the menu bar", ["F10"], r"About")
    step("Esc leaves it", ["Escape"], r"STOWBAY Aircraft push button")
    # Alt alone, tapped by mistake, then Esc: the keyboard is back where it was.
    step("Alt opens the menu bar", ["alt"], r"About")
    step("Esc gives the keyboard back", ["Escape"], r"STOWBAY Aircraft push button")
    step("F10, Enter opens About", ["F10", "Return"], r"About AIRCRAFT STOWBAY", r"Aircraft Stowbay is a simple")
    step("Alt+F4 closes it", ["alt+F4"], r"Aircraft Stowbay frame", r"STOWBAY Aircraft push button")
    step("F10 again", ["F10"], r"About")
    step("Right, Right", ["Right", "Right"], r"Inventory Tool")
    step("Enter opens the inventory", ["Return"], r"Aircraft Inventory", r"View Inventory.*button",
         absent=[r"STOWBAY"])
    # The end is told once; that it started, told as it starts, gives way to the end when the
    # search is as short as this one.
    step("Enter searches", ["Return"], r"Aircraft Detected", r"2", r"Reset", timeout=30,
         once=[r"Aircraft Detected"], absent=[r"Searching.*Searching"])
    # Flat review (the keypad's 7 moves to the line above) reaches the count line.
    step("Flat review up to the count", ["KP_Home"] * 8, r"Aircraft Detected")
    key("KP_Subtract")  # leaves flat review
    # The buttons the pane clips away stay on the tab chain.
    step("Tab, Tab, Tab", ["Tab", "Tab", "Tab"], r"Exit push button", r"Aircraft found", r"Return to Qo push button")
    step("Shift+Tab back to Reset", ["shift+Tab"] * 3, r"Reset push button")
    step("Enter resets", ["Return"], r"Results cleared", r"View", absent=[r"Folder to search"])
    # The hint ends the tab chain; it is read whole and once, not cut where the box wraps it.
    step("Shift+Tab to the hint", ["shift+Tab"], r"When selecting a folder.*click view",
         once=[r"When selecting"])
    step("Tab back to View", ["Tab"], r"View push button")
    step("Alt opens the menu bar", ["alt"], r"Help")
    step("Esc gives the keyboard back", ["Escape"], r"View push button")
    step("Tab to Exit", ["Tab"], r"Exit.*button")
    step("Enter leaves the inventory", ["Return"], r"Aircraft Stowbay", r"STOWBAY Aircraft push button")
    if process.poll() is not None:
        failures.append("the program ended")
finally:
    process.kill()
log("The journey took %.0f s" % (time.time() - began))
if failures:
    print("FAIL: " + "; ".join(failures), flush=True)
    sys.exit(1)
print("PASS: Orca spoke every step", flush=True)
