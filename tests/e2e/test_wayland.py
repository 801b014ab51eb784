"""End-to-end scenarios on a Wayland desktop: the real program, native on a
headless sway, driven by keys.

Run as: python3 test_wayland.py PROGRAM PORTAL [unittest arguments]
"""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

import test_main_window as x11
from harness import WaylandSession


class WaylandCase(x11.E2eCase):
    """The X11 scenarios' steps, on a Wayland session. Every dialog and box
    that opens must take the keyboard and name the main window as its parent
    (WaylandSession.wait_window)."""

    def setUp(self):
        self.s = WaylandSession(x11.PROGRAM, x11.PORTAL, self.id().split(".", 1)[1],
                                portal_args=self.portal_args, tls=self.tls)
        self.addCleanup(self.s.close)
        self.files = os.path.join(self.s.work, "files")
        os.makedirs(self.files)

    def login_by_keys(self, user, password):
        """Types the user name (the field has the keyboard), Tab, the password,
        Tab to "Login" and Space; returns the portal's request count before."""
        s = self.s
        s.type(user, "the user name")
        s.key("Tab", "Tab to the password")
        s.type(password, "the password")
        before = len(s.portal_requests())
        s.key("Tab space", 'Tab to "Login" and Space')
        return before

    def open_upload_view_by_keys(self):
        """A login that works, then Ctrl+Tab to the upload view (the photo's path
        takes the keyboard)."""
        s = self.s
        before = self.login_by_keys("demo", "demo")
        s.expect(lambda: any("/bewerber/upload_konto.lasso 200" in line
                             for line in s.portal_requests()[before:]),
                 "the account page requested after a login by keys")
        s.key("ctrl+Tab", 'Ctrl+Tab to the tab "Dokumenten-Upload"')
        s.expect(self.upload_view_shown, "the upload view shown by Ctrl+Tab")


class WaylandKeyboardOnly(WaylandCase, x11.KeyboardOnly):
    """The whole job by keys: login, Ctrl+Tab, both "Durchsuchen..." dialogs with
    a typed file name, the upload, the box "Das Hochladen war erfolgreich", and
    both files stored byte for byte."""


class WaylandFailedLogin(WaylandCase):
    def test_wrong_password_shows_the_box_and_the_next_login_works(self):
        s = self.s
        before = self.login_by_keys("demo", "falsch")
        self.close_box_with_enter(x11.ERROR_BOX, 'the box "Fehler beim Einloggen!"')
        self.assertFalse(any("upload_konto" in line for line in s.portal_requests()[before:]))
        # The box gives the keyboard back to "Login"; Tab goes round to the
        # emptied user name field.
        s.key("Tab", 'Tab from "Login" to the user name')
        self.open_upload_view_by_keys()


class WaylandPhotoLimit(WaylandCase):
    """A photo over the limit by keys: the box over the main window between two
    showings of the dialog, then the job goes on."""

    def test_too_large_photo_asks_again_then_takes_the_next(self):
        s = self.s
        big = x11.make_file(self.files, "gross.jpg", x11.PHOTO_LIMIT + 1, seed=4)
        small = x11.make_file(self.files, "klein.jpg", 1500, seed=5)
        pdf = x11.make_file(self.files, "brief.pdf", 4000, seed=6)
        self.open_upload_view_by_keys()
        s.key("Tab Tab Tab space", 'Tab to the photo\'s "Durchsuchen..." and Space')
        s.wait_window(x11.DIALOG, "the photo dialog opened by Space")
        self.choose_by_typing(big, "photo over the limit")
        self.close_box_with_enter(x11.ERROR_BOX, 'the box "Die Datei ist zu groß! MAX 2 MB"')
        s.wait_window(x11.DIALOG, "the photo dialog again after the limit box")
        s.key("ctrl+a BackSpace", "clearing the file name field")
        self.choose_by_typing(small, "photo within the limit")
        s.key("shift+Tab space", 'Shift+Tab to the PDF\'s "Durchsuchen..." and Space')
        s.wait_window(x11.DIALOG, "the PDF dialog opened by Space")
        self.choose_by_typing(pdf, "PDF")
        s.key("Tab Tab space", 'Tab to "Dokumente übertragen" and Space')
        self.close_box_with_enter(x11.INFO_BOX, 'the box "Das Hochladen war erfolgreich"')
        self.assert_stored(photo=small, pdf=pdf)


class WaylandOrX11(unittest.TestCase):
    """A Wayland desktop that also offers X11 (WAYLAND_DISPLAY and DISPLAY set,
    QT_QPA_PLATFORM unset): the program runs natively on Wayland, and falls back
    to X11 where Qt's Wayland plugin is not installed."""

    def start(self, program):
        s = WaylandSession(program, x11.PORTAL, self.id().split(".", 1)[1], x11=True)
        self.addCleanup(s.close)
        return s

    def test_native_on_wayland_with_the_plugin(self):
        s = self.start(x11.PROGRAM)
        self.assertTrue(s.main.startswith("wayland:"), s.main)
        self.assertFalse([w for w in s.windows(".") if w.startswith("x11:")])

    def test_falls_back_to_x11_without_the_plugin(self):
        plugins = glob.glob("/usr/lib/*/qt6/plugins/platforms")
        self.assertTrue(plugins, "no Qt platform plugins found")
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                               capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest(f"no mount namespace of its own here: {probe.stderr.strip()}")
        # The program sees the plugin folder without the Wayland plugins, in a
        # mount namespace of its own.
        folder = tempfile.mkdtemp(prefix="e2e-plugins-")
        self.addCleanup(shutil.rmtree, folder)
        without = os.path.join(folder, "platforms")
        shutil.copytree(plugins[0], without,
                        ignore=lambda _, names: [n for n in names if "wayland" in n])
        program = os.path.join(folder, "program")
        with open(program, "w") as script:
            script.write("#!/bin/sh\n"
                         "exec unshare --mount --propagation private -- sh -c "
                         "'mount --bind \"$1\" \"$2\" && exec \"$3\"' sh "
                         f"'{without}' '{plugins[0]}' '{os.path.abspath(x11.PROGRAM)}'\n")
        os.chmod(program, 0o755)
        s = self.start(program)
        # The wrapper ends in the program itself: sway's tree names its process.
        self.assertEqual(os.path.realpath(f"/proc/{s.program.pid}/exe"),
                         os.path.realpath(x11.PROGRAM))
        self.assertTrue(s.main.startswith("x11:"), s.main)
        self.assertFalse(s.views(), "a window of the program on Wayland")
        self.assertIn('Could not find the Qt platform plugin "wayland"', s.program_output())


if __name__ == "__main__":
    x11.main()  # runs the scenarios of this file, the one run as __main__
