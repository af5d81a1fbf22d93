#!/usr/bin/python3
"""Uses the program as a screen-reader user does: real key presses (xdotool) on an X display,
and what the desktop's accessibility bus (AT-SPI) tells of the windows.

Run inside a display and a D-Bus session that has the accessibility bus (see
screenreader-session). Usage: screenreader.py PROGRAM OUTPUT_FOLDER
Writes the accessibility trees it read and screenshots of the information windows to
OUTPUT_FOLDER; exits non-zero on the first check that fails.

It reads as a running screen reader does: it listens to the program's events inside the
accessibility library's main loop, so states and names come from the library's cache, which
only the program's events keep up to date.
"""
import os
import re
import subprocess
import sys
import time

from sampletree import sample_tree

import pyatspi
from gi.repository import GLib

program, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)


program_process = None


def fail(message):
    print("FAIL: " + message, flush=True)
    if program_process is not None:
        program_process.kill()
    os._exit(1)


def pump(seconds):
    """Lets the events that arrive in the next moment update the cache."""
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for(what, probe, timeout=15.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            found = probe()
        except Exception:  # the bus can answer for an object that just went
            found = None
        if found:
            return found
        pump(0.1)
    fail("timed out waiting for " + what)


def key(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        pump(0.25)


def states(acc):
    return acc.getState()


def find(root, predicate):
    if predicate(root):
        return root
    for i in range(root.childCount):
        child = root.getChildAtIndex(i)
        if child is not None and child.childCount < 1000:
            found = find(child, predicate)
            if found:
                return found
        elif child is not None and predicate(child):
            return child
    return None


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(i)
        if candidate is not None and candidate.description == program:
            return candidate
    return None


def frame(title):
    application = app()
    if application is None:
        return None
    for i in range(application.childCount):
        window = application.getChildAtIndex(i)
        if window is not None and window.name == title and states(window).contains(pyatspi.STATE_SHOWING):
            return window
    return None


def focused():
    """The deepest object with the focus: a list item rather than its list."""
    def is_focused(acc):
        return states(acc).contains(pyatspi.STATE_FOCUSED) and acc.getRoleName() not in ("frame", "dialog", "window")
    acc = find(app(), is_focused)
    while acc is not None and acc.childCount < 1000:
        inner = next((c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount))
                      if c is not None and is_focused(c)), None)
        if inner is None:
            break
        acc = inner
    return acc


def describe(acc):
    text = ""
    try:
        text = " text=%r" % acc.queryText().getText(0, 48)
    except NotImplementedError:
        pass
    desc = " description=%r" % acc.description if acc.description else ""
    return "[%s] %r%s%s" % (acc.getRoleName(), acc.name, desc, text)


def tree(acc, depth=0):
    """The objects a reader meets, one a line; a list shows its first rows only."""
    lines = ["  " * depth + describe(acc) + (" (%d children)" % acc.childCount if acc.childCount else "")]
    role = acc.getRoleName()
    if role in ("text", "scroll bar", "combo box"):
        return lines
    shown = min(acc.childCount, 4) if role == "list" else acc.childCount
    for i in range(shown):
        child = acc.getChildAtIndex(i)
        if child is not None and (role == "list" or states(child).contains(pyatspi.STATE_SHOWING)):
            lines += tree(child, depth + 1)
    return lines


def save_tree(window, name):
    with open(os.path.join(out, name), "w") as f:
        f.write("\n".join(tree(window)) + "\n")


def window_id(title):
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                         capture_output=True, text=True).stdout.split()
    return ids[-1] if ids else None


def screenshot(title, name):
    wid = wait_for("the X window " + title, lambda: window_id(title))
    pump(0.5)
    subprocess.run(["import", "-window", wid, os.path.join(out, name)], check=True)


def activate(title):
    # Asks the window manager to activate the window, as a click on it would. A request that
    # arrives while the window is still being mapped can be dropped, so it is made again.
    for _ in range(5):
        try:
            done = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                   "^%s$" % re.escape(title), "windowactivate", "--sync"],
                                  capture_output=True, timeout=5)
            if done.returncode == 0:
                return
        except subprocess.TimeoutExpired:
            pass
        pump(0.5)
    fail("the window %r could not be activated" % title)


def press_menu(window_title, entry):
    item = wait_for("menu entry " + entry,
                    lambda: find(frame(window_title), lambda a: a.getRoleName() == "menu item" and a.name == entry))
    item.queryAction().doAction(0)


def expect_focus(name, role):
    def probe():
        acc = find(app(), lambda a: a.name == name and a.getRoleName() == role
                   and states(a).contains(pyatspi.STATE_FOCUSED))
        return acc
    end = time.time() + 5
    while time.time() < end:
        if probe():
            return
        pump(0.1)
    now = focused()
    fail("focus on %r expected, found %s" % (name, describe(now) if now else "none"))


def expect_text_focus(first_words):
    def starts(acc):
        try:
            return acc.queryText().getText(0, len(first_words)) == first_words
        except NotImplementedError:
            return False
    wait_for("the focus on the text starting %r" % first_words,
             lambda: find(app(), lambda a: a.getRoleName() == "text" and starts(a)
                          and states(a).contains(pyatspi.STATE_FOCUSED)), 5)


def journey():
    # A drive C: with two aircraft, one enabled and one parked; the program starts in their folder.
    aircraft, env = sample_tree("stowbay-reader-")
    global program_process
    process = program_process = subprocess.Popen([program], cwd=aircraft, env=env)
    try:
        main = wait_for("the main window on the accessibility bus", lambda: frame("Aircraft Stowbay"), 30)
        activate("Aircraft Stowbay")
        expect_focus("c: [drive_c]", "combo box")

        # Into the Cub's folder and onto its configuration file, by keyboard.
        key("Tab")
        # A folder is a tree item, which Qt's bridge hands the bus as a table cell, open.
        expect_focus("Aircraft", "table cell")
        if not states(focused()).contains(pyatspi.STATE_EXPANDED):
            fail("the open folder 'Aircraft' is not expanded")
        key("Down", "Down", "Return", "Tab", "space")
        title = find(main, lambda a: a.description == "Aircraft title")
        wait_for("the title read out", lambda: title.name == "Piper J-3 Cub")
        save_tree(main, "tree-main.txt")

        # Park and enable with Enter; the focus never reaches "EXIT".
        key("Tab")
        expect_focus("STOWBAY Aircraft", "push button")
        for notice, undo in (("Stowbayed", "Enable Aircraft"), ("Removed from Stowbay", "STOWBAY Aircraft")):
            del heard[:]
            key("Return")
            wait_for("the notice " + notice, lambda: frame(notice))
            # The progress sweep's 251 values reach a reader as one or two.
            pump(0.5)
            values = [e for e in heard if e == ("object:property-change:accessible-value", "progress bar")]
            if not 1 <= len(values) <= 3:
                fail("the sweep sent %d value changes" % len(values))
            expect_focus("OK", "push button")
            key("Return")
            expect_focus(undo, "push button")
            if find(main, lambda a: a.name == "EXIT" and states(a).contains(pyatspi.STATE_FOCUSED)):
                fail("the focus is on EXIT")
            if process.poll() is not None:
                fail("the program ended")
        if not os.path.exists(os.path.join(aircraft, "Cub", "aircraft.cfg")):
            fail("the Cub is not enabled again")

        # The information windows open with the focus on their text.
        press_menu("Aircraft Stowbay", "About")
        wait_for("the about window", lambda: frame("About AIRCRAFT STOWBAY"))
        expect_text_focus("Aircraft Stowbay is a simple")
        screenshot("About AIRCRAFT STOWBAY", "form2.png")
        press_menu("Aircraft Stowbay", "Photos")
        wait_for("the photo window", lambda: frame("Aircraft PHOTOS (How to use them)"))
        expect_text_focus(" \nUsing photos")
        screenshot("Aircraft PHOTOS (How to use them)", "form5.png")

        # The inventory: a search lists both aircraft, read out as a list.
        press_menu("Aircraft Stowbay", "Inventory Tool")
        invent = wait_for("the inventory window", lambda: frame("Aircraft Inventory"))
        activate("Aircraft Inventory")
        expect_focus("View Inventory", "push button")
        # A reader has met the count while its pane was hidden: what it holds of the count
        # from then on comes from the program's events.
        hidden_count = find(invent, lambda a: a.description == "Aircraft count")
        if hidden_count is None or states(hidden_count).contains(pyatspi.STATE_SHOWING):
            fail("the hidden count: %s" % (describe(hidden_count) if hidden_count else "missing"))
        key("Return")
        expect_focus("Reset", "push button")
        found = find(invent, lambda a: a.name == "Aircraft found")
        if found is None or found.getRoleName() != "list":
            fail("the result list is not a list: %s" % (describe(found) if found else "missing"))
        # The entries sit in the area that shows them, the list's one child.
        area = found.getChildAtIndex(0) if found.childCount == 1 else None
        if area is None or area.getRoleName() != "filler":
            fail("the result list's area: %s" % (describe(area) if area else "missing"))
        rows = sorted(area.getChildAtIndex(i).name for i in range(area.childCount))
        expected = sorted(["C:\\FS98\\Aircraft\\Cub\\aircraft.cfg", "C:\\FS98\\Aircraft\\Beaver\\aircraft.dis"])
        if rows != expected or area.getChildAtIndex(0).getRoleName() != "list item":
            fail("result rows %r" % rows)
        count = find(invent, lambda a: a.description == "Aircraft count")
        if count is None or count.name != " 2":
            fail("the count reads %r" % (count.name if count else None))
        # Shown with the result pane, the count is showing for a reader too, from the events
        # alone: flat review skips what is not showing. (Qt 6.4's bridge ties "visible" to
        # "showing" in its answers but sends events for "showing" only, so "visible" stays as
        # the reader first read it.)
        if not states(count).contains(pyatspi.STATE_SHOWING):
            fail("the count is not showing: %s" % states(count).getStates())
        save_tree(invent, "tree-invent.txt")
        # The tab chain ends on the hint.
        key("Tab", "Tab", "Tab", "Tab", "Tab")
        expect_text_focus("When selecting a folder")

        press_menu("Aircraft Inventory", "Help")
        wait_for("the help window", lambda: frame("Help"))
        expect_text_focus("This is the Inventory Tool")
        screenshot("Help", "helpform.png")
        if process.poll() is not None:
            fail("the program ended")
        print("PASS: the reader's checks", flush=True)
    finally:
        process.kill()


def run():
    try:
        journey()
    except SystemExit:
        raise
    except BaseException as error:
        fail("%s: %s" % (type(error).__name__, error))
    os._exit(0)


heard = []


def listen(event):
    try:
        role = event.source.getRoleName()
    except Exception:
        role = None
    heard.append((event.type, role))


# The events a reader listens to; the library keeps its cache current from them.
pyatspi.Registry.registerEventListener(listen, "object:state-changed", "object:property-change",
                                       "object:property-change:accessible-value",
                                       "object:children-changed", "window", "focus")
GLib.idle_add(run)
pyatspi.Registry.start(gil=False)
