"""What the Orca benchmarks share: the speech Orca wrote, one utterance a line, waiting for a
line to be spoken, and using the program as a keyboard user does."""
import os
import re
import subprocess
import sys
import time


class Speech:
    def __init__(self, out):
        self.file = os.path.join(out, "speech.txt")

    def lines(self):
        with open(self.file, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def wait(self, pattern, after, timeout, poll=0.01):
        """The time a line matching the pattern was first seen after line `after`, or None."""
        end = time.time() + timeout
        while time.time() < end:
            if any(re.search(pattern, line) for line in self.lines()[after:]):
                return time.time()
            time.sleep(poll)
        return None


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def activate(title):
    """Brings the window of that title to the front, once it is shown."""
    for _ in range(40):
        if subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % re.escape(title),
                           "windowactivate", "--sync"], capture_output=True, timeout=30).returncode == 0:
            return
        time.sleep(0.5)
    sys.exit("FAIL: the window %r could not be activated" % title)


def open_inventory(speech):
    """From the main window, once Orca has spoken it: the menu's Inventory Tool, and the
    inventory window spoken with the focus on its search button."""
    mark = len(speech.lines())
    for name in ("F10", "Right", "Right", "Return"):
        key(name)
        time.sleep(0.3)
    if speech.wait(r"View Inventory push button", mark, 30) is None:
        sys.exit("FAIL: the inventory window was not spoken")
    time.sleep(1)
