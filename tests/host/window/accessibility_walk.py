#!/usr/bin/env python3
"""Reads every window of the built desktop window as a screen reader does (AT-SPI) and fails on a
control that takes the focus but has no name, on two such controls with the same name in one
window, and on a dialog or message box that is not announced as one.

Usage (from ctest): dbus-run-session -- python3 accessibility_walk.py <sealbatch-gui> <plugins>
[<language>]
With a language (de) the window runs under that language's locale, and the windows are found by
their titles in it (from the build's catalog beside the program).
Needs a display and a session bus of its own; without either it fails, it never skips.
"""

import gettext
import os
import shutil
import subprocess
import sys
import tempfile
import time

DOCUMENTS = 1500  # enough that the progress dialog stays up while it is read


def fail(message):
    print("accessibility walk: " + message, file=sys.stderr)
    sys.exit(1)


if len(sys.argv) not in (3, 4):
    fail("usage: accessibility_walk.py <sealbatch-gui> <plug-ins folder> [<language>]")
LANGUAGE = sys.argv[3] if len(sys.argv) == 4 else ""
_catalog = gettext.translation(
    "sealbatch", localedir=os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "locale"),
    languages=[LANGUAGE] if LANGUAGE else [], fallback=not LANGUAGE)


def shown(english):
    """A text as the window shows it, without its mnemonic's '&'."""
    return _catalog.gettext(english).replace("&", "")


def mnemonic(english):
    """The key of a label's mnemonic in the language shown."""
    text = _catalog.gettext(english)
    return text[text.index("&") + 1].lower()
if not os.environ.get("DISPLAY"):
    fail("no display (make test provides a virtual one)")
if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
    fail("no session bus (run it under dbus-run-session)")
try:
    import pyatspi
except ImportError:
    fail("python3-pyatspi is missing (scripts/install-deps.sh installs it)")

problems = []
seen_windows = []


def write_pdf(path, text):
    """A small valid PDF with one page of text."""
    stream = "BT /F1 12 Tf 72 720 Td (%s) Tj ET" % text
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = "%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += "".join("%010d 00000 n \n" % offset for offset in offsets)
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    with open(path, "w", encoding="latin-1") as file:
        file.write(out)


def wait_for(what, condition, seconds=20.0, step=0.05):
    end = time.time() + seconds
    while time.time() < end:
        try:
            found = condition()
        except Exception:  # the tree changes while it is read
            found = None
        if found:
            return found
        time.sleep(step)
    fail("timed out waiting for " + what)


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def descendants(node):
    result = []
    stack = [node]
    while stack:
        current = stack.pop()
        if current is None:
            continue
        result.append(current)
        stack.extend(reversed(children(current)))
    return result


def is_showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def the_application():
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app is not None and app.name == "sealbatch-gui":
            return app
    return None


def window(title, prefix=False, role=None):
    """The shown top-level window titled `title` (or starting with it), of `role` when given."""
    app = the_application()
    for top in children(app) if app is not None else []:
        name = top.name or ""
        if ((name.startswith(title) if prefix else name == title) and is_showing(top) and
                (role is None or top.getRoleName() == role)):
            return top
    return None


def label_of(node):
    """The accessible name, or the text of the label the node is labelled by."""
    if node.name:
        return node.name
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target is not None and target.name:
                    return target.name
    return ""


def check_window(top, what, roles=("dialog",)):
    """Every shown focusable control has a name, and no two share one."""
    seen_windows.append(what)
    if top.getRoleName() not in roles:
        problems.append("%s: announced as %s, not %s" % (what, top.getRoleName(), "/".join(roles)))
    named = {}
    for node in descendants(top):
        try:
            state = node.getState()
            if not (state.contains(pyatspi.STATE_FOCUSABLE) and
                    state.contains(pyatspi.STATE_SHOWING)):
                continue
            role = node.getRoleName()
            name = label_of(node)
        except Exception:
            continue
        if not name:
            parent = node.parent
            problems.append("%s: a focusable %s without a name (in a %s named %r)" %
                            (what, role, parent.getRoleName() if parent else "nothing",
                             parent.name if parent else ""))
        else:
            named.setdefault(name, []).append(role)
    for name, roles_of_name in named.items():
        if len(roles_of_name) > 1:
            problems.append("%s: %d controls named %r (%s)" %
                            (what, len(roles_of_name), name, ", ".join(roles_of_name)))


def find(top, role, name):
    for node in descendants(top):
        try:
            if node.getRoleName() == role and node.name == name:
                return node
        except Exception:
            pass
    return None


def press(top, role, name):
    node = find(top, role, name)
    if node is None:
        fail("no %s %r in %s" % (role, name, top.name))
    node.queryAction().doAction(0)


def xdotool(*arguments):
    subprocess.run(["xdotool"] + list(arguments), check=False, capture_output=True)


def keys_to(title, *keys):
    """Real key presses into the window titled `title`."""
    xdotool("search", "--sync", "--onlyvisible", "--name", "^%s$" % title, "windowfocus",
            "--sync")
    time.sleep(0.3)
    for key in keys:
        xdotool("key", "--clearmodifiers", key)
        time.sleep(0.2)


def main():
    gui, plugins = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="sealbatch-a11y-")
    try:
        inputs = os.path.join(home, "Input")
        os.makedirs(inputs)
        for number in range(DOCUMENTS):
            write_pdf(os.path.join(inputs, "Document %04d.pdf" % number), "Page %d" % number)
        environment = dict(os.environ, HOME=home, GSETTINGS_BACKEND="memory",
                           GTK_MODULES="gail:atk-bridge", NO_AT_BRIDGE="0")
        # In English unless told otherwise, whatever the desktop running the tests is set to.
        environment.update(LC_ALL="C.UTF-8", LANGUAGE="")
        if LANGUAGE:
            environment.update(LANGUAGE=LANGUAGE,
                               LC_ALL="%s_%s.UTF-8" % (LANGUAGE, LANGUAGE.upper()))
        environment.pop("XDG_CONFIG_HOME", None)
        environment.pop("XDG_DOCUMENTS_DIR", None)
        log = open(os.path.join(home, "gui.log"), "w")
        program = subprocess.Popen([gui, "--plugins", plugins], env=environment, stderr=log)
        try:
            walk(inputs)
        except SystemExit:
            log.flush()
            with open(log.name, encoding="utf-8", errors="replace") as written:
                print("what the window wrote (DISPLAY=%s):\n%s" % (
                    os.environ.get("DISPLAY"), written.read()[-3000:]), file=sys.stderr)
            raise
        finally:
            if program.poll() is None:
                program.kill()
            program.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    for problem in problems:
        print("accessibility walk: " + problem, file=sys.stderr)
    print("windows read: " + ", ".join(seen_windows))
    sys.exit(1 if problems else 0)


def walk(inputs):
    frame = wait_for("the main window (is the accessibility bus running?)",
                     lambda: window("Sealbatch", role="frame"))
    check_window(frame, "main window", roles=("frame",))

    # Menu items are chosen with keys: activated through AT-SPI, an item whose window is modal
    # would hold the reader's call until the window closed.
    # A message box: Help > About Extensions > Plug-ins...
    help_key = "alt+" + mnemonic("&Help")
    keys_to("Sealbatch", help_key, "Down", "Right", "Down", "Return")
    box = wait_for("the plug-ins message (announced as an alert)",
                   lambda: window("Sealbatch", role="alert"))
    check_window(box, "message box", roles=("alert",))
    press(box, "push button", "OK")
    wait_for("the message closed", lambda: window("Sealbatch", role="alert") is None)

    keys_to("Sealbatch", help_key, "Down", "Right", "Return")  # About Extensions > Sealbatch...
    about_title = shown("About Sealbatch Plug-in")
    about = wait_for("the About box", lambda: window(about_title))
    check_window(about, "About box")
    press(about, "push button", "OK")
    wait_for("the About box closed", lambda: window(about_title) is None)

    keys_to("Sealbatch", help_key, "Right", "Return")  # Using Extensions > Sealbatch...
    help_title = shown("Sealbatch Help: %s").split("%s")[0]
    help_window = wait_for("the help window", lambda: window(help_title, prefix=True))
    time.sleep(0.5)
    check_window(help_window, "help window", roles=("frame", "dialog"))
    keys_to(help_window.name, "Escape")
    wait_for("the help window closed by Escape",
             lambda: window(help_title, prefix=True) is None)

    # The focus is back on the start button after each command: Return starts the next.
    keys_to("Sealbatch", "Return")
    sheet = wait_for("the settings sheet", lambda: window(shown("Sealbatch Plug-in Settings")))
    tabs = wait_for("the sheet's tabs", lambda: next(
        (n for n in descendants(sheet) if n.getRoleName() == "page tab list"), None))
    for index, page in enumerate(("General", "Security", "Passwords")):
        tabs.querySelection().selectChild(index)
        time.sleep(0.5)
        check_window(sheet, "settings sheet, " + page)
    tabs.querySelection().selectChild(0)
    press(sheet, "push button", "OK")

    chooser_title = shown("Select input folder:")
    wait_for("the folder chooser", lambda: window(chooser_title))
    keys_to(chooser_title, "ctrl+l")
    xdotool("type", "--delay", "20", inputs + "/")
    time.sleep(0.5)
    xdotool("key", "Delete", "Return")
    time.sleep(1)
    if window(chooser_title) is not None:
        keys_to(chooser_title, "alt+o")

    progress = wait_for("the progress dialog", lambda: window(shown("Securing Documents")),
                        step=0.01)
    check_window(progress, "progress dialog")
    bar = next((n for n in descendants(progress) if n.getRoleName() == "progress bar"), None)
    if bar is None:
        problems.append("progress dialog: no progress bar")
    else:
        value = bar.queryValue()
        if not bar.name:
            problems.append("progress dialog: the progress bar has no name")
        if not value.minimumValue < value.currentValue <= value.maximumValue:
            problems.append("progress dialog: the bar's value reads %s of %s to %s" %
                            (value.currentValue, value.minimumValue, value.maximumValue))

    result_title = shown("Sealbatch Results")
    result = wait_for("the result window", lambda: window(result_title), seconds=120)
    check_window(result, "result window")
    press(result, "push button", shown("&Close"))
    wait_for("the result window closed", lambda: window(result_title) is None)
    keys_to("Sealbatch", "ctrl+q")


if __name__ == "__main__":
    main()
