"""Drives the real program on a real X server (Xvfb), through the window system.

Every click and key goes through the X server with xdotool, as a user's would,
so focus, pointer grabs and popups behave as on a desktop. Each step names
what it expects to happen and waits for it for a bounded time; when it does
not happen, the step fails with the name of the click or key that had no
effect and a screenshot of the screen at that moment.

A key goes to the window that has the keyboard at the moment the X server
takes it, and a window that has just been mapped takes the focus a moment
later (the program, or the window manager, sets it): every key and typed text
therefore waits until the keyboard is with the window opened last that is still
open (wait_keyboard), and fails naming that window when it never gets it.

WaylandSession, at the end, does the same natively on a headless Wayland
compositor (sway), by keys.
"""

import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

# The main window's client area, as laid out by the program (its menu bar lies
# above it).
CLIENT_HEIGHT = 418
STEP_TIMEOUT = float(os.environ.get("E2E_STEP_TIMEOUT", "15"))


class StepFailed(AssertionError):
    pass


def _run(args, env, timeout=10, check=True):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


class LoopbackListener:
    """A listener on a free loopback port that hands each connection to _take on
    its accepting thread until close()."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self._take(client)

    def _take(self, client):
        raise NotImplementedError

    def close(self):
        self.closed = True
        self.listener.close()


class SlowLink(LoopbackListener):
    """A loopback proxy in front of the portal that passes what the program sends
    at a given rate, like a home connection's upstream; responses pass at once."""

    def __init__(self, target_port, bytes_per_second):
        self.target_port = target_port
        self.rate = bytes_per_second
        super().__init__()

    def _take(self, client):
        # A small receive buffer keeps the program's bytes waiting on its side.
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        server = socket.create_connection(("127.0.0.1", self.target_port))
        threading.Thread(target=self._pipe, args=(client, server, self.rate), daemon=True).start()
        threading.Thread(target=self._pipe, args=(server, client, None), daemon=True).start()

    @staticmethod
    def _pipe(source, target, rate):
        piece = 16384 if rate else 65536
        start, passed = time.monotonic(), 0
        try:
            while True:
                data = source.recv(piece)
                if not data:
                    target.shutdown(socket.SHUT_WR)
                    return
                target.sendall(data)
                passed += len(data)
                if rate:
                    # Paced by the clock, so a slow sleep does not slow the link further.
                    time.sleep(max(0.0, start + passed / rate - time.monotonic()))
        except OSError:
            for s in (source, target):
                try:
                    s.close()
                except OSError:
                    pass


class NamingProxy(LoopbackListener):
    """An HTTP proxy on loopback that alone knows the portal's name: it takes requests
    in absolute form for NAME:PORT, forwards each to 127.0.0.1:PORT on a connection of
    its own (one request per connection) and records each request line. The web engine
    never sends a loopback address through a proxy, so the portal needs a name."""

    NAME = "portal.example"

    def __init__(self):
        self.lines = []
        super().__init__()

    def _take(self, client):
        threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                data = client.recv(65536)
                if not data:
                    return
                head += data
            head, rest = head.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            self.lines.append(lines[0])
            method, target, version = lines[0].split(" ")
            match = re.match(r"http://([^/:]+):(\d+)(/.*)?$", target)
            if not match or match.group(1) != self.NAME:
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            server = socket.create_connection(("127.0.0.1", int(match.group(2))))
            kept = [line for line in lines[1:] if not re.match(
                r"(?i)(proxy-connection|proxy-authorization|connection|keep-alive):", line)]
            origin = [f"{method} {match.group(3) or '/'} {version}", *kept, "Connection: close"]
            server.sendall("\r\n".join(origin).encode("latin-1") + b"\r\n\r\n" + rest)
            threading.Thread(target=SlowLink._pipe, args=(client, server, None),
                             daemon=True).start()
            SlowLink._pipe(server, client, None)
        except (OSError, ValueError):
            pass
        finally:
            client.close()


class Session:
    """One X server, one demo portal and one program, torn down at close()."""

    def __init__(self, program, portal, name, portal_args=(), window_manager=False, env=None,
                 tls=None, upstream=None, accessibility=False, proxy=False):
        """tls: None for plain HTTP, else the certificate the portal shows, made by
        scripts/make-test-certs ("server", "untrusted", ...) and checked against its CA.
        proxy: the program reaches the portal, named portal.example, through a
        NamingProxy given in its http_proxy variable."""
        self.name = name
        self.work = tempfile.mkdtemp(prefix=f"e2e-{name}-")
        self.store = os.path.join(self.work, "store")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.store)
        os.makedirs(self.home)
        self.failures = os.environ.get("E2E_FAILURE_DIR", os.path.join(os.getcwd(), "e2e-failures"))
        self.procs = []
        self.step = "start"
        # Title patterns of the windows that take the keys, the one opened last at
        # the end (wait_window adds, wait_gone takes away).
        self.front = []
        try:
            self._start_display()
            if window_manager:
                self._spawn(["openbox", "--sm-disable"], "openbox.log")
            program_env = dict(env or {})
            if accessibility:
                self._start_session_bus()
                program_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            if tls:
                certs = self._trust_test_ca()
                portal_args = (*portal_args, "--tls", os.path.join(certs, f"{tls}.pem"),
                               os.path.join(certs, "key.pem"))
                program_env["SSL_CERT_FILE"] = os.path.join(certs, "ca.pem")
            self._start_portal(portal, portal_args)
            self.link = None
            if upstream:
                self.link = SlowLink(int(self.portal_base.rsplit(":", 1)[1]), upstream)
                self.portal_base = f"http://127.0.0.1:{self.link.port}"
            self.proxy = None
            if proxy:
                self.proxy = NamingProxy()
                self.portal_base = self.portal_base.replace("127.0.0.1", NamingProxy.NAME)
                program_env["http_proxy"] = f"http://127.0.0.1:{self.proxy.port}"
            self._start_program(program, program_env)
        except BaseException:
            self.close()
            raise

    # ---- set-up ----

    def _spawn(self, args, log, env=None, **kwargs):
        with open(os.path.join(self.work, log), "wb") as out:
            proc = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT,
                                    env=env or self.env, start_new_session=True, **kwargs)
        self.procs.append(proc)
        return proc

    def _start_display(self):
        # Xvfb picks a free display itself; two runs at once can still race
        # for one, and the loser exits: then try again.
        for attempt in range(5):
            if self._try_display():
                probe = subprocess.run(["xwininfo", "-root"], env=self.env, capture_output=True,
                                       timeout=10, text=True)
                if probe.returncode == 0 and self.xvfb.poll() is None:
                    self.root = str(int(re.search(r"Window id: (0x[0-9a-f]+)", probe.stdout)
                                        .group(1), 16))
                    return
            self.xvfb.kill()
            self.xvfb.wait()
            time.sleep(0.2 * (attempt + 1))
        with open(os.path.join(self.work, "xvfb.log"), errors="replace") as log:
            raise RuntimeError("no X display could be started; Xvfb said:\n" + log.read()[-2000:])

    def _try_display(self):
        """Starts Xvfb; False when it ended before it named its display."""
        read, write = os.pipe()
        with open(os.path.join(self.work, "xvfb.log"), "ab") as log:
            self.xvfb = subprocess.Popen(
                # -noreset: otherwise the server resets when the probe below, its
                # last client, leaves, and the program's connection can land in
                # that reset and fail.
                ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten",
                 "tcp", "-noreset"], pass_fds=(write,), stdout=log, stderr=log,
                start_new_session=True)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            return False
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.home,
                        XDG_RUNTIME_DIR=self.work, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        # Qt takes Wayland over X11 when it finds a Wayland display: a run from
        # a Wayland desktop would open the program there, not on this server.
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"):
            self.env.pop(name, None)
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        return True

    def _start_session_bus(self):
        """A D-Bus session bus of this session's own; the screen readers' bus (AT-SPI)
        is started on it when first asked for."""
        bus = os.path.join(self.work, "bus")
        self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                     f"--address=unix:path={bus}"], "dbus.log")
        deadline = time.monotonic() + 10
        while not os.path.exists(bus):
            if time.monotonic() > deadline:
                raise RuntimeError("the session bus did not start")
            time.sleep(0.05)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"

    def accessibility_tree(self, *args):
        """The program's elements as AT-SPI shows them (atspi_tree.py), or the result of
        its --press."""
        here = os.path.dirname(os.path.abspath(__file__))
        # Debian's own interpreter: python3-pyatspi is installed for it.
        result = subprocess.run(["/usr/bin/python3", os.path.join(here, "atspi_tree.py"),
                                 "zivazedo", *args], env=self.env, capture_output=True,
                                text=True, timeout=60)
        if result.returncode == 2:
            return []  # the program has not registered with the bus yet
        if result.returncode != 0:
            self.fail(f"{self.step}: atspi_tree.py {' '.join(args)} failed: {result.stderr}")
        return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]

    def _trust_test_ca(self):
        """Makes the test certificates once and has the web engine trust their CA
        through an NSS database in this session's own HOME."""
        here = os.path.dirname(os.path.abspath(__file__))
        certs = os.environ.get("E2E_CERT_DIR", os.path.join(here, "..", "..", "build", "test-certs"))
        _run([os.path.join(here, "..", "..", "scripts", "make-test-certs"), certs], self.env,
             timeout=120)
        nssdb = "sql:" + os.path.join(self.home, ".pki", "nssdb")
        os.makedirs(os.path.join(self.home, ".pki", "nssdb"), exist_ok=True)
        _run(["certutil", "-d", nssdb, "-N", "--empty-password"], self.env)
        _run(["certutil", "-d", nssdb, "-A", "-t", "C,,", "-n", "test-ca", "-i",
              os.path.join(certs, "ca.pem")], self.env)
        return certs

    def _start_portal(self, portal, portal_args):
        self.portal_log = os.path.join(self.work, "portal.log")
        self.portal = self._spawn([portal, "--port", "0", "--store", self.store, *portal_args],
                                  "portal.log")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            with open(self.portal_log, errors="replace") as log:
                match = re.search(r"(https?://127\.0\.0\.1:\d+)\s", log.read())
            if match:
                self.portal_base = match.group(1)
                return
            if self.portal.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("the demo portal did not start")

    def _start_program(self, program, env):
        program_env = dict(self.env, ZIVAZEDO_E2E_PORTAL=self.portal_base, **env)
        self.program = self._spawn([program], "program.log", env=program_env)
        self.main = self.wait_window("^Zivazedo-Manager$", "the main window at start-up")
        x, y, width, height = self.geometry(self.main)
        self.origin = (x, y + height - CLIENT_HEIGHT)

    def close(self):
        if getattr(self, "link", None):
            self.link.close()
        if getattr(self, "proxy", None):
            self.proxy.close()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for proc in self.procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        if getattr(self, "xvfb", None):
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        if os.environ.get("E2E_KEEP") != "1":
            shutil.rmtree(self.work, ignore_errors=True)

    # ---- what the window system shows ----

    def xdotool(self, *args, check=True):
        return _run(["xdotool", *args], self.env, check=check)

    def windows(self, title):
        """Visible windows of the program whose title matches the pattern."""
        out = self.xdotool("search", "--onlyvisible", "--name", title, check=False)
        return [w for w in out.split() if w]

    def geometry(self, window):
        out = _run(["xwininfo", "-id", window], self.env)
        value = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"),
                value("Width"), value("Height"))

    def screenshot(self, path):
        _run(["import", "-window", "root", path], self.env, timeout=30)
        return path

    def mean(self, x, y, width, height):
        """Mean brightness (0..1) of a rectangle of the screen."""
        out = _run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                    "-format", "%[fx:mean]", "info:"], self.env, timeout=30)
        return float(out.strip())

    def pixel(self, x, y):
        out = _run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                    "txt:-"], self.env, timeout=30)
        match = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
        return tuple(int(v) for v in match.groups())

    def program_output(self):
        try:
            with open(os.path.join(self.work, "program.log"), errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def portal_requests(self):
        with open(self.portal_log, errors="replace") as log:
            return log.read().splitlines()[1:]

    # ---- steps ----

    def fail(self, message):
        os.makedirs(self.failures, exist_ok=True)
        shot = os.path.join(self.failures, f"{self.name}-{re.sub(r'[^A-Za-z0-9]+', '_', self.step)}.png")
        try:
            self.screenshot(shot)
        except Exception as error:  # the X server may be gone with the program
            shot = f"(no screenshot: {error})"
        raise StepFailed(f"[{self.name}] {message}\n  screenshot: {shot}\n"
                         f"  program output (end):\n{self.program_output()[-2000:]}")

    def expect(self, condition, what, timeout=STEP_TIMEOUT, detail=None):
        """Waits until condition() is true; fails naming the step and what did not
        happen, and what detail() says of the moment of the failure."""
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if self.program.poll() is not None:
                self.fail(f"{self.step}: the program ended (exit {self.program.returncode}) "
                          f"while waiting for {what}")
            if time.monotonic() > deadline:
                self.fail(f"{self.step} had no effect: {what} did not happen within {timeout:.0f} s"
                          + (f" ({detail()})" if detail else ""))
            time.sleep(0.1)

    def wait_window(self, title, what, timeout=STEP_TIMEOUT):
        """Waits for a visible window with that title; the keys go to it from now on."""
        found = self.expect(lambda: self.windows(title), f"{what} (a window titled {title!r})",
                            timeout)
        self.front = [t for t in self.front if t != title] + [title]
        return found[-1]

    def wait_gone(self, title, what, timeout=STEP_TIMEOUT):
        """Waits until no window with that title is visible; the keys go back to the
        window opened before it."""
        self.expect(lambda: not self.windows(title), f"{what} (window {title!r} closed)", timeout)
        self.front = [t for t in self.front if t != title]

    def key_window(self):
        """The window the X server gives a key to now: the focus window, or while
        the focus follows the pointer or lies on the root window (no window
        manager: before the program sets a focus, after the focused window has
        closed) the window under the pointer. None when keys are dropped."""
        focus = self.xdotool("getwindowfocus", "-f", check=False).strip()
        if focus not in ("1", self.root):  # 1: PointerRoot
            return focus if focus not in ("", "0") else None
        out = self.xdotool("getmouselocation", "--shell", check=False)
        found = re.search(r"^WINDOW=(\d+)$", out, re.M)
        return found.group(1) if found else None

    def window_name(self, window):
        if not window:
            return "no window"
        if window == self.root:
            return "the root window"
        name = self.xdotool("getwindowname", window, check=False).strip()
        return f"window {window} {name!r}"

    def wait_keyboard(self):
        """Waits until keys go to the window in front (the one opened last that is
        still open); fails naming it and the window that has the keyboard."""
        title = self.front[-1]
        self.expect(lambda: self.key_window() in self.windows(title),
                    f"the window {title!r} taking the keyboard focus",
                    detail=lambda: f"keys go to {self.window_name(self.key_window())}")

    def popup_shown(self):
        """Whether a popup of the program (a window the window manager does not
        handle, like a completer's list) is visible."""
        out = self.xdotool("search", "--onlyvisible", "--pid", str(self.program.pid), check=False)
        for window in out.split():
            info = _run(["xwininfo", "-id", window], self.env, check=False)
            if re.search(r"Override Redirect State:\s+yes", info):
                return True
        return False

    def at(self, x, y):
        """Screen position of a point of the main window's client area."""
        return self.origin[0] + x, self.origin[1] + y

    def click(self, x, y, name, double=False):
        """One click (or double-click) at a point of the main window's client area."""
        self.click_screen(*self.at(x, y), name, double)

    def click_screen(self, x, y, name, double=False):
        self.step = f"click on {name}"
        self.xdotool("mousemove", str(x), str(y))
        time.sleep(0.05)
        self.xdotool("click", *(["--repeat", "2", "--delay", "80"] if double else []), "1")

    def type(self, text, name):
        self.step = f"typing {name}"
        self.wait_keyboard()
        self.xdotool("type", "--delay", "15", "--", text)

    def key(self, keys, name=None):
        self.step = f"key {name or keys}"
        self.wait_keyboard()
        self.xdotool("key", "--delay", "40", *keys.split())


# ---- the same, on a Wayland desktop ----

SWAY_USER = "zivazedo-e2e"

# A compositor of the session's own: one headless output and nothing else (no
# bar, no background, no Xwayland, so no X11 fallback can hide behind it).
SWAY_CONFIG = """\
output HEADLESS-1 resolution 1024x768 position 0 0
xwayland disable
default_border normal
default_floating_border normal
focus_follows_mouse no
"""

# Lines of the Wayland protocol log (WAYLAND_DEBUG) of the program.
_PROTOCOL_LINE = re.compile(r"^\[\s*\d+\.\d+\] ")


def _sway_user():
    """The user sway runs as: this one, or when root (sway refuses to run as
    root) an unprivileged system user of the tests, made once."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam(SWAY_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", SWAY_USER], capture_output=True,
                       timeout=30)
        return pwd.getpwnam(SWAY_USER)  # made by this call or by a run beside it


class WaylandSession(Session):
    """One headless sway, one demo portal and one program on Wayland.

    sway runs on its headless backend with a software renderer, as an
    unprivileged user when the tests run as root; the program connects to its
    socket by absolute path, natively (QT_QPA_PLATFORM=wayland). Keys go in
    through wtype, which makes a new virtual keyboard at every run: its first
    key can be lost, so each run starts with a short sleep, one virtual
    keyboard is held for the whole session, and keys wait until the program
    has taken the keyboard focus (keyboard_taken). Windows are found
    in sway's tree (title, focus, place), pictures taken with grim. The
    program logs its Wayland requests (WAYLAND_DEBUG), so a test can see which
    window each dialog and box names as its parent.
    """

    MAIN_TITLE = "Zivazedo-Manager"
    # The name of the desktop entry: a Wayland desktop finds the window's icon
    # and menu entry through it.
    APP_ID = "zivazedo-filemanager"

    def __init__(self, program, portal, name, portal_args=(), env=None, tls=None, x11=False):
        """x11: an X server (Xvfb) beside sway and QT_QPA_PLATFORM unset, as on a
        Wayland desktop with Xwayland, so Qt chooses; window ids then say where
        a window is ("wayland:ID" or "x11:ID")."""
        self.x11 = x11
        super().__init__(program, portal, name, portal_args=portal_args, env=env, tls=tls)

    # ---- set-up ----

    def _start_display(self):
        if self.x11:
            super()._start_display()
        user = _sway_user()
        # Short: the socket's path must fit in a socket address (108 bytes).
        self.sway_dir = tempfile.mkdtemp(prefix="e2e-sway-")
        with open(os.path.join(self.sway_dir, "config"), "w") as config:
            config.write(SWAY_CONFIG)
        os.chmod(self.sway_dir, 0o700)
        args = ["sway", "--config", os.path.join(self.sway_dir, "config")]
        if user:
            for path in (self.sway_dir, os.path.join(self.sway_dir, "config")):
                os.chown(path, user.pw_uid, user.pw_gid)
            args = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                    "--clear-groups", "--"] + args
        sway_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.sway_dir,
                    "XDG_RUNTIME_DIR": self.sway_dir, "LANG": "C.UTF-8",
                    "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman"}
        self.sway = self._spawn(args, "sway.log", env=sway_env, cwd=self.sway_dir)
        display = ipc = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.sway.poll() is None:
            names = os.listdir(self.sway_dir)
            display = next((n for n in names if re.fullmatch(r"wayland-\d+", n)), None)
            ipc = next((n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")),
                       None)
            if display and ipc:
                break
            time.sleep(0.05)
        if not (display and ipc):
            with open(os.path.join(self.work, "sway.log"), errors="replace") as log:
                raise RuntimeError("sway did not start; it said:\n" + log.read()[-2000:])
        self.env = dict(os.environ, WAYLAND_DISPLAY=os.path.join(self.sway_dir, display),
                        SWAYSOCK=os.path.join(self.sway_dir, ipc), QT_QPA_PLATFORM="wayland",
                        HOME=self.home, XDG_RUNTIME_DIR=self.work, LANG="C.UTF-8",
                        LC_ALL="C.UTF-8")
        if self.x11:
            self.env["DISPLAY"] = self.display
            del self.env["QT_QPA_PLATFORM"]
        else:
            self.env.pop("DISPLAY", None)
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        deadline = time.monotonic() + 20
        while subprocess.run(["swaymsg", "-t", "get_outputs"], env=self.env,
                             capture_output=True, timeout=10).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("sway does not answer on its socket")
            time.sleep(0.1)
        # A virtual keyboard held for the whole session, so the seat always has
        # a keyboard and the program keeps its keyboard object. Otherwise each
        # run of wtype adds the seat's keyboard anew, and its keys that come
        # before the program has asked for the new keyboard are lost (a busy
        # program asks late).
        self._spawn(["wtype", "-s", "86400000"], "keyboard.log")

    def _start_program(self, program, env):
        super()._start_program(program, dict(env, WAYLAND_DEBUG="client"))
        self.shoot("main window")

    def close(self):
        super().close()
        if getattr(self, "sway_dir", None):
            shutil.rmtree(self.sway_dir, ignore_errors=True)

    # ---- what the compositor shows ----

    def views(self):
        """The program's windows in sway's tree, in stacking order: dicts with
        id, name (title), focused and rect."""
        tree = json.loads(_run(["swaymsg", "-t", "get_tree", "--raw"], self.env))
        found = []

        def walk(node):
            if node.get("pid") == self.program.pid and node.get("type") in ("con",
                                                                            "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(tree)
        return found

    def windows(self, title):
        if not hasattr(self, "program"):
            return []
        found = [f"wayland:{v['id']}" for v in self.views() if re.search(title, v.get("name") or "")]
        if self.x11:
            found += ["x11:" + w for w in super().windows(title)]
        return found

    def view(self, window):
        return next((v for v in self.views() if f"wayland:{v['id']}" == window), None)

    def geometry(self, window):
        if window.startswith("x11:"):
            return super().geometry(window.split(":", 1)[1])
        rect = self.view(window)["rect"]
        return rect["x"], rect["y"], rect["width"], rect["height"]

    def focused(self):
        """Title of the window that has the keyboard, or None."""
        return next((v.get("name") for v in self.views() if v.get("focused")), None)

    def screenshot(self, path):
        _run(["grim", path], self.env, timeout=30)
        return path

    def _grab(self, x, y, width, height):
        path = os.path.join(self.work, "grab.png")
        _run(["grim", "-g", f"{x},{y} {width}x{height}", path], self.env, timeout=30)
        return path

    def mean(self, x, y, width, height):
        out = _run(["convert", self._grab(x, y, width, height), "-format", "%[fx:mean]",
                    "info:"], self.env, timeout=30)
        return float(out.strip())

    def pixel(self, x, y):
        out = _run(["convert", self._grab(x, y, 1, 1), "-depth", "8", "txt:-"], self.env,
                   timeout=30)
        match = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
        return tuple(int(v) for v in match.groups())

    def shoot(self, what):
        """With E2E_SCREENSHOT_DIR set, a picture of the screen named after the
        scenario and what it shows."""
        folder = os.environ.get("E2E_SCREENSHOT_DIR")
        if not folder:
            return
        os.makedirs(folder, exist_ok=True)
        time.sleep(0.3)  # the window's first frames
        name = re.sub(r"[^A-Za-z0-9]+", "_", what).strip("_")
        self.screenshot(os.path.join(folder, f"wayland-{self.name}-{name}.png"))

    def program_output(self):
        """What the program printed, without its protocol log."""
        return "".join(line for line in super().program_output().splitlines(True)
                       if not _PROTOCOL_LINE.match(line))

    def toplevel_parents(self):
        """(title, title of its parent or None) of each window the program has
        opened, in order, from its Wayland protocol log."""
        records, by_id = [], {}
        for line in super().program_output().splitlines():
            if "-> " not in line:
                continue
            made = re.search(r"get_toplevel\(new id xdg_toplevel@(\d+)\)", line)
            if made:
                by_id[made.group(1)] = record = {"title": None, "parent": None}
                records.append(record)
                continue
            call = re.search(r"xdg_toplevel@(\d+)\.(set_parent|set_title)\((.*)\)", line)
            if call and call.group(1) in by_id:
                record = by_id[call.group(1)]
                if call.group(2) == "set_title":
                    record["title"] = call.group(3).strip('"')
                else:
                    parent = re.search(r"xdg_toplevel@(\d+)", call.group(3))
                    record["parent"] = by_id.get(parent.group(1)) if parent else None
        return [(r["title"], r["parent"]["title"] if r["parent"] else None) for r in records]

    def keyboard_taken(self):
        """Whether the program has taken every keyboard focus it was given. On
        wl_keyboard.enter, Qt asks the compositor for a round trip (wl_display.sync)
        and makes the window active only at its answer: keys that arrive before
        go to no widget and are lost."""
        pending, after_enter = set(), False
        for line in super().program_output().splitlines():
            if re.search(r"\] wl_keyboard@\d+\.enter\(", line):
                after_enter = True
            elif after_enter and "-> wl_display@1.sync(" in line:
                pending.add(re.search(r"wl_callback@(\d+)", line).group(1))
                after_enter = False
            else:
                done = re.search(r"\] wl_callback@(\d+)\.done\(", line)
                if done:
                    pending.discard(done.group(1))
        return not pending

    def popup_shown(self):
        """Whether a popup of the program (a completer's list) is open, from its
        protocol log: placed by the compositor, and neither destroyed nor
        dismissed since."""
        shown = set()
        for line in super().program_output().splitlines():
            placed = re.search(r"\] xdg_popup@(\d+)\.configure\(", line)
            if placed:
                shown.add(placed.group(1))
                continue
            ended = re.search(r"xdg_popup@(\d+)\.(destroy|popup_done)\(", line)
            if ended:
                shown.discard(ended.group(1))
        return bool(shown)

    # ---- steps ----

    def wait_window(self, title, what, timeout=STEP_TIMEOUT):
        """Waits for the window, which must carry the program's app id; one that
        is not the main window must also get the keyboard and name the main
        window as its parent, which is what places it over the main window and
        keeps it there."""
        found = super().wait_window(title, what, timeout)
        view = self.view(found)
        if view and view.get("app_id") != self.APP_ID:
            self.fail(f"{self.step}: {what} has the app id {view.get('app_id')!r}, "
                      f"not {self.APP_ID!r}")
        if hasattr(self, "main"):
            self.expect(lambda: re.search(title, self.focused() or ""),
                        f"{what} given the keyboard (focused in sway's tree)")
            parents = [p for t, p in self.toplevel_parents() if t and re.search(title, t)]
            if not parents or parents[-1] != self.MAIN_TITLE:
                self.fail(f"{self.step}: {what} opened with parent {parents[-1:]!r}, "
                          f"not the main window {self.MAIN_TITLE!r}")
            self.shoot(what)
        return found

    def click_screen(self, x, y, name, double=False):
        raise StepFailed(f"[{self.name}] {name}: the Wayland scenarios work by keys only")

    def type(self, text, name):
        self.step = f"typing {name}"
        self.expect(self.keyboard_taken, "the program taking the keyboard focus")
        _run(["wtype", "-s", "300", "-d", "15", "--", text], self.env, timeout=60)

    def key(self, keys, name=None):
        """Keys in xdotool's words ("ctrl+Tab", "Tab space"), one run of wtype."""
        self.step = f"key {name or keys}"
        self.expect(self.keyboard_taken, "the program taking the keyboard focus")
        args = ["wtype", "-s", "300"]
        for i, combo in enumerate(keys.split()):
            *modifiers, key = combo.split("+")
            if i:
                args += ["-s", "40"]
            for modifier in modifiers:
                args += ["-M", modifier]
            args += ["-k", key]
            for modifier in reversed(modifiers):
                args += ["-m", modifier]
        _run(args, self.env)
