"""What the Orca benchmarks share: the speech Orca wrote, one utterance a line, waiting for a
line to be spoken, and pressing keys as a user does."""
import os
import re
import subprocess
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
