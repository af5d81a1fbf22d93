"""The small drive C: that the screen-reader tests start the program on."""
import atexit
import os
import shutil
import signal
import sys
import tempfile


def sample_tree(prefix):
    """Makes a drive C: with two aircraft, one enabled and one parked, in a new temporary
    folder, removed when the test ends; returns the Aircraft folder, where the program starts,
    and the program's environment."""
    root = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, root, True)
    # A test ended from outside (its session's clean-up, ctest's timeout) unwinds as an exit,
    # so the folder goes then too.
    for number in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(number) == signal.SIG_DFL:
            signal.signal(number, lambda received, frame: sys.exit(128 + received))
    aircraft = os.path.join(root, "drive_c", "FS98", "Aircraft")
    for folder, name, title in (("Cub", "aircraft.cfg", "Piper J-3 Cub"), ("Beaver", "aircraft.dis", "DHC-2 Beaver")):
        os.makedirs(os.path.join(aircraft, folder))
        with open(os.path.join(aircraft, folder, name), "wb") as f:
            f.write(b"[fltsim]\r\ntitle=" + title.encode() + b"\r\n")
    os.makedirs(os.path.join(root, "prefix", "dosdevices"))
    os.symlink("../../drive_c", os.path.join(root, "prefix", "dosdevices", "c:"))
    env = dict(os.environ, WINEPREFIX=os.path.join(root, "prefix"), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_QPA_PLATFORM", None)
    return aircraft, env
