"""End-to-end scenarios: the real program under Xvfb, driven through the window system.

Run as: python3 test_main_window.py PROGRAM PORTAL [unittest arguments]
"""

import os
import sys
import time
import unittest

from harness import Session

PROGRAM = PORTAL = None

# Places in the main window's client area (its layout), centres of controls.
USER_NAME = (280, 130)
PASSWORD = (280, 170)
LOGIN = (248, 212)
UPLOAD_TAB = (60, 76)
ACCOUNT_TAB = (210, 76)
# The upload view lies at (0, 88) of the client area.
PHOTO_BROWSE = (272, 138)
PDF_BROWSE = (272, 178)
UPLOAD = (156, 220)
# "Abbrechen" in the status bar, right of the progress bar, while an upload runs.
STOP_UPLOAD = (564, 407)
PHOTO_BROWSE_RECT = (232, 128, 81, 21)

DIALOG = r"^(Open|Öffnen)$"
ERROR_BOX = r"^ACHTUNG$"
INFO_BOX = r"^Information$"

PHOTO_LIMIT = 2000000


def make_file(folder, name, size, seed=0):
    path = os.path.join(folder, name)
    with open(path, "wb") as out:
        out.write(bytes((i * 131 + seed) % 251 for i in range(size)))
    return path


class E2eCase(unittest.TestCase):
    window_manager = False
    portal_args = ()
    tls = None
    upstream = None
    accessibility = False
    proxy = False

    def setUp(self):
        self.s = Session(PROGRAM, PORTAL, self.id().split(".", 1)[1],
                         portal_args=self.portal_args, window_manager=self.window_manager,
                         tls=self.tls, upstream=self.upstream,
                         accessibility=self.accessibility, proxy=self.proxy)
        self.addCleanup(self.s.close)
        self.files = os.path.join(self.s.work, "files")
        os.makedirs(self.files)

    # ---- steps shared by the scenarios ----

    def login(self, user="demo", password="demo"):
        s = self.s
        s.click(*USER_NAME, "the user name field")
        s.type(user, "the user name")
        s.click(*PASSWORD, "the password field")
        s.type(password, "the password")
        before = len(s.portal_requests())
        s.click(*LOGIN, '"Login"')
        return before

    def login_ok(self):
        s = self.s
        before = self.login()
        s.expect(lambda: any("/bewerber/upload_konto.lasso 200" in line
                             for line in s.portal_requests()[before:]),
                 "the account page requested after a successful login")

    def upload_view_shown(self):
        x, y = self.s.at(*PHOTO_BROWSE_RECT[:2])
        return self.s.mean(x, y, *PHOTO_BROWSE_RECT[2:]) < 0.97

    def open_upload_view(self):
        self.s.click(*UPLOAD_TAB, 'the tab "Dokumenten-Upload"')
        self.s.expect(self.upload_view_shown, 'the upload view with "Durchsuchen..." shown')

    def open_dialog(self, place, name):
        self.s.click(*place, name)
        return self.s.wait_window(DIALOG, f"the file dialog opened by one click on {name}")

    def choose_by_typing(self, path, name):
        """Types the whole path into the file name field (the completer's list opens) and
        presses Enter."""
        s = self.s
        s.type(path, f"the path of the {name}")
        s.expect(s.popup_shown, f"the completer's list opened for the path of the {name}")
        s.key("Return", f"Enter in the {name} dialog")
        s.wait_gone(DIALOG, f"the {name} dialog closed by Enter")

    def choose(self, place, path, name, button):
        """One click on a "Durchsuchen..." button, then the path typed into its dialog."""
        self.open_dialog(place, button)
        self.choose_by_typing(path, name)

    def upload_and_confirm(self):
        """One click on "Dokumente übertragen", then the success box closed with Enter."""
        self.s.click(*UPLOAD, '"Dokumente übertragen"')
        self.close_box_with_enter(INFO_BOX, 'the box "Das Hochladen war erfolgreich"')

    def close_box_with_enter(self, title, what):
        s = self.s
        s.wait_window(title, what)
        s.key("Return", f"Enter on {what}")
        s.wait_gone(title, f"{what} closed by Enter")

    def assert_stored(self, photo=None, pdf=None):
        """The portal stored exactly the bytes of the given files (photo as u2-, PDF as u1-)."""
        for prefix, path in (("u2-", photo), ("u1-", pdf)):
            if path:
                with open(path, "rb") as f:
                    self.assertEqual(self.stored(prefix), f.read(), f"stored {prefix} of {path}")

    def stored(self, prefix):
        for root, _, names in os.walk(self.s.store):
            for name in names:
                if name.startswith(prefix):
                    with open(os.path.join(root, name), "rb") as stored:
                        return stored.read()
        return None


class WholeJob(E2eCase):
    def test_single_clicks_from_login_to_stored_files(self):
        s = self.s
        photo = make_file(self.files, "foto.jpg", 3000, seed=1)
        pdf = make_file(self.files, "lebenslauf.pdf", 70000, seed=2)
        self.login_ok()
        self.open_upload_view()
        self.choose(PHOTO_BROWSE, photo, "photo", 'the photo\'s "Durchsuchen..."')
        # The click right after a dialog is the one that used to be lost.
        self.choose(PDF_BROWSE, pdf, "PDF", 'the PDF\'s "Durchsuchen..."')
        self.upload_and_confirm()
        self.assert_stored(photo=photo, pdf=pdf)


class WholeJobUnderWindowManager(WholeJob):
    window_manager = True


class SlowLinkCase(E2eCase):
    def bar_drawn(self):
        # The left end of the bar's filled part in the status bar (left of
        # "Abbrechen"): the highlight colour, far from the band's grey.
        x, y = self.s.at(358, 398)
        r, g, b = self.s.pixel(x + 4, y + 8)
        return b > r + 60


class ProgressOnASlowLink(SlowLinkCase):
    """A portal behind a 400 kB/s upstream: the status bar shows the bytes going out."""
    upstream = 400000

    def test_progress_bar_moves_during_the_upload(self):
        s = self.s
        photo = make_file(self.files, "foto.jpg", 1900000, seed=9)
        self.login_ok()
        self.open_upload_view()
        self.open_dialog(PHOTO_BROWSE, 'the photo\'s "Durchsuchen..."')
        self.choose_by_typing(photo, "photo")
        s.click(*UPLOAD, '"Dokumente übertragen"')
        s.expect(self.bar_drawn, "the progress bar drawn in the status bar during the upload")
        if os.environ.get("E2E_SCREENSHOT_DIR"):
            s.screenshot(os.path.join(os.environ["E2E_SCREENSHOT_DIR"], "progress.png"))
        self.assertFalse(s.windows(INFO_BOX), "the upload ended before the bar was seen")
        self.close_box_with_enter(INFO_BOX, 'the box "Das Hochladen war erfolgreich"')
        s.expect(lambda: not self.bar_drawn(), "the progress bar hidden after the upload")
        self.assert_stored(photo=photo)


class StopOnASlowLink(SlowLinkCase):
    """A large PDF behind a 300 kB/s upstream, stopped while it goes out: the portal
    stores nothing, no box appears, and the next upload is stored."""
    upstream = 300000

    def stop_and_upload_again(self, stop):
        s = self.s
        big = make_file(self.files, "mappe.pdf", 4900000, seed=3)
        small = make_file(self.files, "brief.pdf", 5000, seed=4)
        self.login_ok()
        self.open_upload_view()
        self.choose(PDF_BROWSE, big, "PDF", 'the PDF\'s "Durchsuchen..."')
        s.click(*UPLOAD, '"Dokumente übertragen"')
        s.expect(self.bar_drawn, "the progress bar drawn while the PDF goes out")
        stop()
        s.expect(lambda: not self.bar_drawn(), "the progress bar gone after the stop", timeout=5)
        time.sleep(1)  # a box or a late request would show by now
        if os.environ.get("E2E_SCREENSHOT_DIR"):
            s.screenshot(os.path.join(os.environ["E2E_SCREENSHOT_DIR"], "stopped.png"))
        self.assertFalse(s.windows(INFO_BOX) or s.windows(ERROR_BOX), "a box after the stop")
        # A cut request is refused (400); none may have been taken.
        self.assertFalse([line for line in s.portal_requests()
                          if line.startswith("POST") and not line.endswith(" 400")],
                         "the portal took a request that was stopped")
        self.assertIsNone(self.stored("u1-"), "the portal stored a stopped PDF")
        # "Dokumente übertragen" works again.
        self.choose(PDF_BROWSE, small, "PDF", 'the PDF\'s "Durchsuchen..." after the stop')
        self.upload_and_confirm()
        self.assert_stored(pdf=small)

    def test_abbrechen_stops_the_upload(self):
        self.stop_and_upload_again(lambda: self.s.click(*STOP_UPLOAD, '"Abbrechen"'))

    def test_escape_stops_the_upload(self):
        self.stop_and_upload_again(lambda: self.s.key("Escape", "Escape in the main window"))


class WholeJobOverTls(WholeJob):
    """The same job against a portal served over HTTPS with a certificate from a
    CA the engine and the upload client trust."""
    tls = "server"

    def test_single_clicks_from_login_to_stored_files(self):
        self.assertTrue(self.s.portal_base.startswith("https://"))
        super().test_single_clicks_from_login_to_stored_files()


class WholeJobThroughAProxy(E2eCase):
    """The program started with http_proxy set: the login's page and the upload both
    arrive at that proxy, in absolute form, and the portal stores the file."""
    proxy = True

    def test_pages_and_upload_go_through_the_proxy(self):
        s = self.s
        pdf = make_file(self.files, "lebenslauf.pdf", 70000, seed=3)
        self.login_ok()
        self.open_upload_view()
        self.choose(PDF_BROWSE, pdf, "PDF", 'the PDF\'s "Durchsuchen..."')
        self.upload_and_confirm()
        self.assert_stored(pdf=pdf)
        base = s.portal_base
        self.assertTrue(any(line.startswith(f"GET {base}/upload/login_send.lasso?")
                            for line in s.proxy.lines), s.proxy.lines)
        self.assertTrue(any(line.startswith(f"POST {base}/upload/upload_send.lasso?")
                            and line.endswith(" HTTP/1.0") for line in s.proxy.lines),
                        s.proxy.lines)


class LoginOverUntrustedTls(E2eCase):
    tls = "untrusted"

    def test_untrusted_certificate_fails_the_login_with_its_box(self):
        self.login()
        self.close_box_with_enter(ERROR_BOX, 'the box "Fehler beim Einloggen!"')
        self.assertFalse(any("upload_konto" in line for line in self.s.portal_requests()))


class KeyboardOnly(E2eCase):
    """The whole job without a single click, under a window manager."""
    window_manager = True

    def test_whole_job_by_keys(self):
        s = self.s
        photo = make_file(self.files, "foto.jpg", 2500, seed=7)
        pdf = make_file(self.files, "brief.pdf", 9000, seed=8)
        s.type("demo", "the user name (the field has the focus at start)")
        s.key("Tab", "Tab to the password")
        s.type("demo", "the password")
        before = len(s.portal_requests())
        s.key("Tab space", 'Tab to "Login" and Space')
        s.expect(lambda: any("/bewerber/upload_konto.lasso 200" in line
                             for line in s.portal_requests()[before:]),
                 "the account page requested after a login by keys")
        s.key("ctrl+Tab", "Ctrl+Tab to the tab \"Dokumenten-Upload\"")
        s.expect(self.upload_view_shown, "the upload view shown by Ctrl+Tab")
        # Ctrl+Tab puts the focus on the photo's path; the view's order goes on
        # with the PDF's path, the PDF's and the photo's "Durchsuchen...",
        # "Dokumente übertragen".
        s.key("Tab Tab space", 'Tab to the PDF\'s "Durchsuchen..." and Space')
        s.wait_window(DIALOG, "the PDF dialog opened by Space")
        self.choose_by_typing(pdf, "PDF")
        s.key("Tab space", 'Tab to the photo\'s "Durchsuchen..." and Space')
        s.wait_window(DIALOG, "the photo dialog opened by Space")
        self.choose_by_typing(photo, "photo")
        s.key("Tab space", 'Tab to "Dokumente übertragen" and Space')
        self.close_box_with_enter(INFO_BOX, 'the box "Das Hochladen war erfolgreich"')
        self.assert_stored(photo=photo, pdf=pdf)


class ScreenReaderTree(E2eCase):
    """The window after a login as a screen reader reads it over AT-SPI."""
    accessibility = True

    def test_tabs_and_links_pressable_and_the_fetch_view_left_out(self):
        s = self.s
        self.login_ok()
        s.step = "reading the accessibility tree after the login"
        tree = s.expect(lambda: [n for n in s.accessibility_tree() if n["role"] == "page tab"]
                        and s.accessibility_tree(), "the tabs in the accessibility tree")
        if os.environ.get("E2E_SCREENSHOT_DIR"):
            with open(os.path.join(os.environ["E2E_SCREENSHOT_DIR"], "atspi-tree.txt"), "w") as out:
                for n in tree:
                    out.write("  " * n["depth"] + f'{n["role"]} "{n["name"]}" '
                              f'{n["actions"]}{"" if n["showing"] else " (hidden)"}\n')
        by_name = {(n["role"], n["name"]): n for n in tree}
        for role, name in [("page tab", "Dokumenten-Upload"), ("page tab", "Konto-Informationen"),
                           ("link", "Melden Sie sich hier an")]:
            self.assertIn((role, name), by_name, f"no {role} {name!r} in the tree")
            self.assertTrue(by_name[(role, name)]["actions"], f"{role} {name!r} has no action")
        # The header picture links to the portal and is named after its host; the
        # view that only fetches the login page is never in the tree.
        host = s.portal_base.split("//", 1)[1].split(":")[0]
        named_after_host = [n for n in tree if host in (n["name"] or "")]
        self.assertEqual([n["role"] for n in named_after_host], ["link"], named_after_host)
        s.step = 'the tab "Dokumenten-Upload" pressed through AT-SPI'
        s.accessibility_tree("--press", "Dokumenten-Upload")
        s.expect(self.upload_view_shown, "the upload view shown by the tab's press action")


class DialogEndings(E2eCase):
    """Every way of ending a file dialog leaves the main window taking the next click."""

    def check_next_click_acts(self, ending):
        s = self.s
        s.step = ending
        self.open_dialog(PDF_BROWSE, 'the PDF\'s "Durchsuchen..." after ' + ending)
        s.key("Escape", "Escape in the PDF dialog")
        s.wait_gone(DIALOG, "the PDF dialog closed by Escape")

    def dialog_geometry(self):
        return self.s.geometry(self.s.wait_window(DIALOG, "the file dialog"))

    def test_every_ending_of_the_dialog(self):
        s = self.s
        folder = os.path.join(self.files, "one")
        os.makedirs(folder)
        photo = make_file(folder, "bild.jpg", 2000, seed=3)
        self.login_ok()
        self.open_upload_view()

        # Enter with the completer's list open.
        self.open_dialog(PHOTO_BROWSE, 'the photo\'s "Durchsuchen..."')
        self.choose_by_typing(photo, "photo")
        self.check_next_click_acts("Enter with the completer's list open")

        # Enter with the list closed (Escape closes only the list).
        self.open_dialog(PHOTO_BROWSE, 'the photo\'s "Durchsuchen..."')
        s.type(photo, "the path of the photo")
        s.expect(s.popup_shown, "the completer's list opened for the path of the photo")
        s.key("Escape", "Escape on the completer's list")
        s.expect(lambda: not s.popup_shown(), "the completer's list closed by Escape")
        time.sleep(0.3)  # the dialog would be gone by now if the Escape had closed it
        self.assertTrue(s.windows(DIALOG), "Escape on the completer's list closed the dialog")
        s.key("Return", "Enter with the list closed")
        s.wait_gone(DIALOG, "the photo dialog closed by Enter")
        self.check_next_click_acts("Enter with the list closed")

        # A double-click on the file in the list (the dialog shows the last folder).
        self.open_dialog(PHOTO_BROWSE, 'the photo\'s "Durchsuchen..."')
        x, y, _, _ = self.dialog_geometry()
        s.expect(lambda: s.mean(x + 110, y + 66, 200, 16) < 0.97,
                 "the file shown in the first row of the dialog's list")
        s.click_screen(x + 150, y + 74, "the file in the dialog's list", double=True)
        s.wait_gone(DIALOG, "the photo dialog closed by a double-click on the file")
        self.check_next_click_acts("a double-click on the file")

        # The "Open" button, after typing (its click also closes the completer's list).
        self.open_dialog(PHOTO_BROWSE, 'the photo\'s "Durchsuchen..."')
        x, y, width, height = self.dialog_geometry()
        s.type(photo, "the path of the photo")
        s.expect(s.popup_shown, "the completer's list opened for the path of the photo")
        s.key("Escape", "Escape on the completer's list")
        s.click_screen(x + width - 52, y + height - 54, 'the dialog\'s "Open"')
        s.wait_gone(DIALOG, 'the photo dialog closed by "Open"')
        self.check_next_click_acts('the "Open" button')

        # Escape, and "Cancel".
        self.open_dialog(PHOTO_BROWSE, 'the photo\'s "Durchsuchen..."')
        s.key("Escape", "Escape in the photo dialog")
        s.wait_gone(DIALOG, "the photo dialog closed by Escape")
        self.check_next_click_acts("Escape")
        self.open_dialog(PHOTO_BROWSE, 'the photo\'s "Durchsuchen..."')
        x, y, width, height = self.dialog_geometry()
        s.click_screen(x + width - 52, y + height - 24, 'the dialog\'s "Cancel"')
        s.wait_gone(DIALOG, 'the photo dialog closed by "Cancel"')
        self.check_next_click_acts('"Cancel"')


class PhotoLimit(E2eCase):
    def test_too_large_photo_asks_again_then_takes_the_next(self):
        s = self.s
        big = make_file(self.files, "gross.jpg", PHOTO_LIMIT + 1, seed=4)
        small = make_file(self.files, "klein.jpg", 1500, seed=5)
        pdf = make_file(self.files, "brief.pdf", 4000, seed=6)
        self.login_ok()
        self.open_upload_view()
        self.open_dialog(PHOTO_BROWSE, 'the photo\'s "Durchsuchen..."')
        self.choose_by_typing(big, "photo over the limit")
        self.close_box_with_enter(ERROR_BOX, 'the box "Die Datei ist zu groß! MAX 2 MB"')
        s.wait_window(DIALOG, "the photo dialog again after the limit box")
        s.key("ctrl+a BackSpace", "clearing the file name field")
        self.choose_by_typing(small, "photo within the limit")
        self.choose(PDF_BROWSE, pdf, "PDF", 'the PDF\'s "Durchsuchen..." after the limit loop')
        self.upload_and_confirm()
        self.assert_stored(photo=small)


class FailedLogin(E2eCase):
    def test_wrong_password_shows_the_box_and_the_next_login_works(self):
        s = self.s
        before = self.login("demo", "falsch")
        self.close_box_with_enter(ERROR_BOX, 'the box "Fehler beim Einloggen!"')
        self.assertFalse(any("upload_konto" in line for line in s.portal_requests()[before:]))
        self.login_ok()
        self.open_upload_view()


class UpdateCheck(E2eCase):
    portal_args = ("--version", "1.03")

    def test_check_offers_the_new_version(self):
        s = self.s
        update_item = (s.at(0, 0)[0] + 99, s.origin[1] - 9)
        s.click_screen(*update_item, 'the menu item "Update"')
        window = s.wait_window(r"^Update$", "the Update window")
        x, y, _, _ = s.geometry(window)
        s.click_screen(x + 64 + 80, y + 112 + 12, '"Überprüfe auf neue Version"')
        s.expect(lambda: s.mean(x + 24, y + 80, 233, 25) < 0.97,
                 'the button "Version 1.03 ist verfügbar hier downloaden" shown')
        self.assertTrue(any("version" in line.lower() for line in s.portal_requests()),
                        s.portal_requests())


def main():
    global PROGRAM, PORTAL
    PROGRAM, PORTAL = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)


if __name__ == "__main__":
    main()
