#!/usr/bin/python3
"""Runs every benchmark of bench/ side by side with its peer and prints one
summary table. Loopback only; every child process has a time limit.

    bench/run-benchmarks.py BUILD_DIR [--runs N] [--out FILE]

BUILD_DIR is a Release build tree with the benchmarks built (see README.md).
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sink_server import SinkServer  # noqa: E402

UPLOAD_BYTES = 5_000_000
CHILD_LIMIT_S = 120


def fail(message):
    print(f"run-benchmarks: {message}", file=sys.stderr)
    sys.exit(1)


def run_timed(cmd, until_line=None, env=None):
    """Runs cmd to its end; returns (seconds, peak RSS in KiB, stdout).

    The peak RSS counts the forked copy of this script before exec; use
    peak_rss() for a figure of the program alone.

    With until_line, the time is taken when a line starting with it appears
    on standard output (the process then ends by itself). A child still
    running after CHILD_LIMIT_S is killed and the run fails."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=err, env=env,
                                start_new_session=True)
        killer = threading.Timer(CHILD_LIMIT_S, os.killpg, (proc.pid, signal.SIGKILL))
        killer.start()
        seconds = None
        lines = []
        for raw in proc.stdout:
            lines.append(raw.decode(errors="replace"))
            if seconds is None and until_line and lines[-1].startswith(until_line):
                seconds = time.perf_counter() - start
        # wait4 rather than Popen.wait: it also gives the child's peak memory.
        _, status, usage = os.wait4(proc.pid, 0)
        if seconds is None:
            seconds = time.perf_counter() - start
        killer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        proc.stdout.close()
        if proc.returncode != 0:
            err.seek(0)
            fail(f"{' '.join(cmd)} ended with {proc.returncode}: "
                 f"{err.read().decode(errors='replace')}")
    return seconds, usage.ru_maxrss, "".join(lines)


def peak_rss(cmd):
    """Peak resident memory of cmd in KiB, measured by GNU time, whose own
    small process is what the child is forked from."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        run_timed(["/usr/bin/time", "-f", "%M", "-o", report.name, *cmd])
        return int(report.read().split()[-1])


def median(values):
    return statistics.median(values)


def spread(values):
    """Half the distance between the quartiles, relative to the median (%)."""
    if len(values) < 4:
        return 0.0
    q = statistics.quantiles(values, n=4)
    return 100.0 * (q[2] - q[0]) / 2 / median(values)


def tool(build, *parts):
    path = os.path.join(build, *parts)
    if not os.access(path, os.X_OK):
        fail(f"{path} is missing: build the benchmarks first")
    return path


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


# ---- 1 and 2: upload against curl, and the upload's peak memory ----

def alternate_uploads(ours, peer, sink, runs):
    """Runs both uploads in alternating order; returns their times and the
    ratio of each pair."""
    times = {"ours": [], "peer": []}
    ratios = []
    # One round of each first, so both read the file from the page cache.
    run_timed(ours)
    run_timed(peer)
    for i in range(runs):
        order = [("ours", ours), ("peer", peer)]
        if i % 2:
            order.reverse()
        got = {}
        for name, cmd in order:
            seconds, _, _ = run_timed(cmd)
            if sink.last_body_bytes < UPLOAD_BYTES:
                fail(f"{name}: the sink received only {sink.last_body_bytes} bytes")
            got[name] = seconds
            times[name].append(seconds)
        ratios.append(got["ours"] / got["peer"])
    return times, ratios


def bench_upload(build, runs, rows, notes):
    post = tool(build, "tools", "post", "zivazedo-post")
    if not shutil.which("curl"):
        fail("curl is missing (scripts/install-deps installs it)")
    with tempfile.TemporaryDirectory(prefix="zivazedo-bench-") as tmp:
        big = os.path.join(tmp, "upload.pdf")
        tiny = os.path.join(tmp, "tiny.pdf")
        with open(big, "wb") as f:
            f.write(os.urandom(UPLOAD_BYTES))
        with open(tiny, "wb") as f:
            f.write(b"%")
        sink = SinkServer().start()
        try:
            url = f"http://127.0.0.1:{sink.port}/upload/upload_send.lasso?-session=zivazedo:bench"
            ours = [post, url, "u1", big]
            peer = ["curl", "--http1.0", "-sS", "-o", "/dev/null",
                    "-F", "_session=fnnkr", "-F", f"u1=@{big}", url]
            times, ratios = alternate_uploads(ours, peer, sink, runs)
            body_bytes = sink.last_body_bytes
            rss = {"ours": [peak_rss(ours) for _ in range(5)],
                   "peer": [peak_rss(peer) for _ in range(5)]}
            baseline = [peak_rss([post, url, "u1", tiny]) for _ in range(5)]
        finally:
            sink.stop()

    ratio = median(ratios)
    rows.append(("1 upload 5,000,000 B", ms(median(times["ours"])), ms(median(times["peer"])),
                 f"{ratio:.2f}", "<= 1.0", ratio <= 1.0))
    notes.append(f"upload: {runs} alternating pairs; spread (half IQR) ours "
                 f"{spread(times['ours']):.0f} %, curl {spread(times['peer']):.0f} %, "
                 f"ratio {spread(ratios):.0f} %; min ours {ms(min(times['ours']))}, "
                 f"curl {ms(min(times['peer']))}")
    peak = median(rss["ours"])
    fixed = median(baseline)
    body_kib = body_bytes / 1024
    beyond = peak - fixed
    rows.append(("2 peak RSS of the upload", f"{peak / 1024:.1f} MiB",
                 f"{median(rss['peer']) / 1024:.1f} MiB (curl)",
                 f"{beyond / body_kib:.2f} x body", "<= body + few MiB",
                 beyond <= body_kib + 1024))
    notes.append(f"memory (GNU time, median of 5): zivazedo-post peak {peak} KiB with the 5,000,000-byte file, {fixed} KiB "
                 f"with a 1-byte file (the fixed part); rise {beyond} KiB for a body of "
                 f"{body_bytes} B ({body_kib:.0f} KiB)")


# ---- 1 and 2 over TLS: the same upload to a TLS sink, against curl ----

def bench_upload_tls(build, runs, rows, notes):
    post = tool(build, "tools", "post", "zivazedo-post")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory(prefix="zivazedo-bench-tls-") as tmp:
        certs = os.path.join(tmp, "certs")
        subprocess.run([os.path.join(source, "scripts", "make-test-certs"), certs], check=True)
        ca = os.path.join(certs, "ca.pem")
        big = os.path.join(tmp, "upload.pdf")
        with open(big, "wb") as f:
            f.write(os.urandom(UPLOAD_BYTES))
        sink = SinkServer(os.path.join(certs, "server.pem"), os.path.join(certs, "key.pem")).start()
        saved = os.environ.get("SSL_CERT_FILE")
        os.environ["SSL_CERT_FILE"] = ca  # the client trusts the test CA alone
        try:
            url = f"https://localhost:{sink.port}/upload/upload_send.lasso?-session=zivazedo:bench"
            ours = [post, url, "u1", big]
            peer = ["curl", "--http1.0", "-sS", "-o", "/dev/null", "--cacert", ca,
                    "-F", "_session=fnnkr", "-F", f"u1=@{big}", url]
            times, ratios = alternate_uploads(ours, peer, sink, runs)
            body_bytes = sink.last_body_bytes
            rss = {"ours": [peak_rss(ours) for _ in range(5)],
                   "peer": [peak_rss(peer) for _ in range(5)]}
        finally:
            if saved is None:
                os.environ.pop("SSL_CERT_FILE", None)
            else:
                os.environ["SSL_CERT_FILE"] = saved
            sink.stop()

    ratio = median(ratios)
    rows.append(("1 upload 5,000,000 B over TLS", ms(median(times["ours"])),
                 ms(median(times["peer"])), f"{ratio:.2f}", "<= 1.0", ratio <= 1.0))
    notes.append(f"upload over TLS: {runs} alternating pairs; spread (half IQR) ours "
                 f"{spread(times['ours']):.0f} %, curl {spread(times['peer']):.0f} %, "
                 f"ratio {spread(ratios):.0f} %")
    peak = median(rss["ours"])
    limit = body_bytes / 1024 + 8 * 1024
    rows.append(("2 peak RSS of the upload over TLS", f"{peak / 1024:.1f} MiB",
                 f"{median(rss['peer']) / 1024:.1f} MiB (curl)", "",
                 "<= body + 8 MiB", peak <= limit))


# ---- 3: body building against memcpy ----

def google_benchmark(path, extra=()):
    _, _, out = run_timed([path, "--benchmark_repetitions=5",
                           "--benchmark_report_aggregates_only=true",
                           "--benchmark_format=json", *extra])
    data = json.loads(out[out.index("{"):])
    medians = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"]
            medians[name[3:] if name.startswith("BM_") else name] = b
    return medians


def cpu_ms(entry):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
    return entry["cpu_time"] * scale


def bench_multipart(build, rows, notes):
    m = google_benchmark(tool(build, "bench", "bench_multipart"))
    copy = cpu_ms(m["Memcpy/new_buffer:1"])
    for name in ("BodyFromMemoryStream", "BodyFromFile"):
        body = cpu_ms(m[name])
        rows.append((f"3 body {name}", f"{body:.3f} ms", f"{copy:.3f} ms (memcpy)",
                     f"{body / copy:.2f}", "<= 2.0", body / copy <= 2.0))
    notes.append("multipart: median of 5 repetitions, CPU time; memcpy into a new buffer "
                 f"{copy:.3f} ms, into a reused one {cpu_ms(m['Memcpy/new_buffer:0']):.3f} ms")


# ---- 4: start-up to the first painted window ----

def bench_startup(build, runs, rows, notes):
    form = tool(build, "bench", "bench_startup_form")
    plain = tool(build, "bench", "bench_startup_plain")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    # "label": the empty window with one line of text, for context: the
    # first text a process draws starts the font configuration.
    programs = [("form", [form]), ("plain", [plain]), ("label", [plain, "--label"])]
    times = {name: [] for name, _ in programs}
    ratios = {"plain": [], "label": []}
    children = set()
    for _, command in programs:
        run_timed(command, until_line="painted", env=env)
    for i in range(runs):
        order = programs if i % 2 == 0 else programs[::-1]
        got = {}
        for name, command in order:
            seconds, _, out = run_timed(command, until_line="painted", env=env)
            got[name] = seconds
            times[name].append(seconds)
            if name == "form":
                children.add(out.split("children=")[1].split()[0])
        for peer in ratios:
            ratios[peer].append(got["form"] / got[peer])
    ratio = median(ratios["plain"])
    engine_idle = children == {"0"}
    rows.append(("4 start-up to first paint", ms(median(times["form"])),
                 ms(median(times["plain"])), f"{ratio:.2f}", "<= 1.5", ratio <= 1.5))
    rows.append(("4 (context) peer with one label", ms(median(times["form"])),
                 ms(median(times["label"])), f"{median(ratios['label']):.2f}", "", None))
    rows.append(("4 web engine not started", f"children {','.join(sorted(children))}", "",
                 "", "0 children", engine_idle))
    notes.append(f"start-up: {runs} alternating runs of each; spread form "
                 f"{spread(times['form']):.0f} %, plain {spread(times['plain']):.0f} %, "
                 f"one label {spread(times['label']):.0f} %, ratio {spread(ratios['plain']):.0f} %")


# ---- 5: CPU while waiting for a page that never completes ----

def parse_wait(out):
    # "...: wall 5.00 s, CPU 0.010 s in the program, 0.000 s in WebEngine helpers"
    words = out.replace(",", " ").split()
    wall = float(words[words.index("wall") + 1])
    own = float(words[words.index("CPU") + 1])
    helpers = float(words[words.index("program") + 1])
    return wall, own, helpers


def bench_document_wait(build, rows, notes):
    path = tool(build, "bench", "bench_document_wait")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    shares = []
    for _ in range(3):
        wall, own, helpers = parse_wait(run_timed([path], env=env)[2])
        shares.append(100.0 * (own + helpers) / wall)
    wall, own, helpers = parse_wait(run_timed([path, "--poll"], env=env)[2])
    poll = 100.0 * (own + helpers) / wall
    share = median(shares)
    rows.append(("5 CPU, 5 s page wait", f"{share:.2f} % core", f"{poll:.0f} % (polling)",
                 "", "< 2 %", share < 2.0))
    notes.append("page wait: 3 runs of WaitUntilComplete, "
                 f"{', '.join(f'{s:.2f} %' for s in shares)} of one core")


# ---- 6: login round trip ----

def parse_login(out):
    line = [l for l in out.splitlines() if l.startswith("cold=")][0]
    cold, warm = line.split()
    return float(cold[5:]), [float(v) for v in warm[5:].split(",")]


def parse_rest(out):
    line = [l for l in out.splitlines() if l.startswith("pss_kib=")][0]
    pss, processes = line.split()
    return int(pss[8:]), int(processes[10:])


def bench_login(build, runs, rows, notes):
    path = tool(build, "bench", "bench_login")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    # "ready": the program's own start, with the login's engine started after
    # the first paint and the first click 2 s after that paint.
    kinds = ["form", "page", "ready"]
    cold = {k: [] for k in kinds}
    warm = {k: [] for k in kinds}
    for i in range(runs):
        order = kinds if i % 2 == 0 else kinds[::-1]
        for name in order:
            c, w = parse_login(run_timed([path, f"--{name}"], env=env)[2])
            cold[name].append(c)
            warm[name].extend(w)
    for kind, data in (("warm", warm), ("cold", cold)):
        ours, peer = median(data["form"]), median(data["page"])
        rows.append((f"6 login round trip, {kind}", f"{ours:.1f} ms", f"{peer:.1f} ms",
                     f"{ours / peer:.2f}", "<= 1.2", ours / peer <= 1.2))
        notes.append(f"login {kind}: {len(data['form'])} rounds each; spread form "
                     f"{spread(data['form']):.0f} %, page {spread(data['page']):.0f} %")
    first, bare = median(cold["ready"]), median(cold["page"])
    pairs = [r / p for r, p in zip(cold["ready"], cold["page"])]
    rows.append(("6 first login, 2 s after first paint", f"{first:.1f} ms",
                 f"{bare:.1f} ms (bare page, cold)", f"{first / bare:.2f}", "<= 0.6",
                 first / bare <= 0.6))
    notes.append(f"first login 2 s after first paint: {len(cold['ready'])} runs; spread "
                 f"{spread(cold['ready']):.0f} %, ratio of each run to the bare page's of the "
                 f"same round {min(pairs):.2f}-{max(pairs):.2f}")
    # Memory the ready engine costs while the user types (no click yet).
    rest = {"plain": [], "ready": []}
    processes = {"plain": set(), "ready": set()}
    for i in range(5):
        for name, extra in (("plain", []), ("ready", ["--ready"])):
            pss, count = parse_rest(run_timed([path, "--rest", *extra], env=env)[2])
            rest[name].append(pss)
            processes[name].add(count)
    plain, ready = median(rest["plain"]), median(rest["ready"])
    rows.append(("6 memory at rest, 2 s after first paint", f"{ready / 1024:.1f} MiB (ready)",
                 f"{plain / 1024:.1f} MiB (engine not started)",
                 f"+{(ready - plain) / 1024:.1f} MiB", "", None))
    notes.append("memory at rest: PSS of the program and all its descendants, median of 5; "
                 f"processes {sorted(processes['plain'])} without the engine, "
                 f"{sorted(processes['ready'])} with it")


# ---- 8: memory across uploads ----

def parse_uploads(out):
    rise = [l for l in out.splitlines() if l.startswith("rise")][0]
    return int(rise.split("=")[1].split()[0])


def bench_upload_memory(build, rows, notes):
    path = tool(build, "bench", "bench_upload_memory")
    ours = parse_uploads(run_timed([path, "--uploads", "50"])[2])
    rows.append(("8 memory rise, uploads 2 to 50 of 5,000,000 B", f"{ours} KiB", "", "",
                 "<= 1024 KiB", ours <= 1024))
    notes.append("upload memory: resident size after each of 50 uploads in one process")


# ---- 7: photo preview ----

def bench_preview(build, rows, notes):
    m = google_benchmark(tool(build, "bench", "bench_preview"))
    both = m.get("PreviewBothBoxes")
    if both is None:
        fail("bench_preview has no PreviewBothBoxes")
    t = cpu_ms(both)
    rise = both.get("peak_rise_KiB", 0) / 1024
    full = cpu_ms(m["FullDecode"])
    rows.append(("7 preview, both boxes", f"{t:.1f} ms", f"{full:.1f} ms (full decode)",
                 "", "< 30 ms", t < 30.0))
    rows.append(("7 preview memory rise", f"{rise:.1f} MiB",
                 f"{m['FullDecode'].get('peak_rise_KiB', 0) / 1024:.1f} MiB (full decode)",
                 "", "< 20 MiB", rise < 20.0))
    notes.append("preview: median of 5 repetitions, CPU time; "
                 + ", ".join(f"{k} {cpu_ms(v):.1f} ms" for k, v in m.items()))


# ---- 9: a name whose first address is silent, against curl ----

class SilentAddress:
    """A listener on address:port whose accept queue (backlog 0) holds one
    connection that is never accepted: the kernel drops every later SYN, so a
    connect to it hangs as one to a dead host does."""

    def __init__(self, address, port):
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        self.listener = socket.socket(family)
        self.listener.bind((address, port))
        self.listener.listen(0)
        self.queued = socket.create_connection((address, port), timeout=2)
        probe = socket.socket(family)
        probe.settimeout(0.3)
        try:
            probe.connect((address, port))
            fail(f"a connect to the full queue on {address}:{port} completed")
        except socket.timeout:
            pass
        finally:
            probe.close()

    def close(self):
        self.queued.close()
        self.listener.close()


def bench_connect(build, runs, rows, notes):
    """Process wall time of a 1-byte upload to a name with two addresses, the
    first silent: the cost of the silent address is how long a client waits
    before it tries the second."""
    post = tool(build, "tools", "post", "zivazedo-post")
    with tempfile.TemporaryDirectory(prefix="zivazedo-bench-connect-") as tmp:
        tiny = os.path.join(tmp, "tiny.pdf")
        with open(tiny, "wb") as f:
            f.write(b"%")
        sink = SinkServer().start()
        try:
            url = (f"http://portal.test:{sink.port}"
                   "/upload/upload_send.lasso?-session=zivazedo:bench")

            def commands(addresses):
                resolve = f"portal.test:{sink.port}:{addresses}"
                return ([post, "--resolve", resolve, url, "u1", tiny],
                        ["curl", "--http1.0", "-sS", "-o", "/dev/null", "--connect-timeout", "30",
                         "--resolve", resolve, "-F", "_session=fnnkr", "-F", f"u1=@{tiny}", url])

            live_ours, live_peer = commands("127.0.0.1")
            base = {"ours": [run_timed(live_ours)[0] for _ in range(runs)],
                    "peer": [run_timed(live_peer)[0] for _ in range(runs)]}
            # The same family (curl tries such addresses one after the other)
            # once each; the families mixed, alternating pairs.
            for silent_address, pairs in (("::1", runs), ("127.0.0.2", 1)):
                silent = SilentAddress(silent_address, sink.port)
                try:
                    shown = f"[{silent_address}]" if ":" in silent_address else silent_address
                    ours, peer = commands(f"{shown},127.0.0.1")
                    times = {"ours": [], "peer": []}
                    for i in range(pairs):
                        order = [("ours", ours), ("peer", peer)]
                        if i % 2:
                            order.reverse()
                        for name, cmd in order:
                            times[name].append(run_timed(cmd)[0])
                finally:
                    silent.close()
                ours_s, peer_s = median(times["ours"]), median(times["peer"])
                rows.append((f"9 upload, first address {shown} silent, then 127.0.0.1",
                             ms(ours_s), ms(peer_s), f"{ours_s / peer_s:.2f}", "reported", None))
                notes.append(
                    f"silent {shown} first: {pairs} alternating pair(s); beyond the same upload "
                    f"to 127.0.0.1 alone (ours {ms(median(base['ours']))}, curl "
                    f"{ms(median(base['peer']))}) the silent address cost ours "
                    f"{ms(ours_s - median(base['ours']))}, curl {ms(peer_s - median(base['peer']))}")
        finally:
            sink.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=15, help="alternating pairs per comparison")
    parser.add_argument("--out", help="also write the summary to this file")
    parser.add_argument("--only", help="comma-separated steps to run (default: all)")
    args = parser.parse_args()
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    if os.geteuid() == 0:
        os.environ["QTWEBENGINE_DISABLE_SANDBOX"] = "1"

    rows, notes = [], []
    steps = [
        ("upload", lambda: bench_upload(args.build, args.runs, rows, notes)),
        ("upload tls", lambda: bench_upload_tls(args.build, args.runs, rows, notes)),
        ("multipart", lambda: bench_multipart(args.build, rows, notes)),
        ("start-up", lambda: bench_startup(args.build, args.runs, rows, notes)),
        ("page wait", lambda: bench_document_wait(args.build, rows, notes)),
        ("login", lambda: bench_login(args.build, max(3, args.runs), rows, notes)),
        ("preview", lambda: bench_preview(args.build, rows, notes)),
        ("upload memory", lambda: bench_upload_memory(args.build, rows, notes)),
        ("connect", lambda: bench_connect(args.build, args.runs, rows, notes)),
    ]
    if args.only:
        wanted = args.only.split(",")
        steps = [s for s in steps if s[0] in wanted]
    for name, step in steps:
        print(f"running {name} ...", file=sys.stderr, flush=True)
        step()

    load = os.getloadavg()
    header = ("benchmark", "ours", "peer", "ratio", "goal", "met")
    met = {True: "yes", False: "NO", None: ""}
    table = [header] + [(r[0], r[1], r[2], r[3], r[4], met[r[5]]) for r in rows]
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    lines = ["| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |" for row in table]
    lines.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")
    lines.append("")
    lines += [f"- {n}" for n in notes]
    lines.append(f"- load average at the end: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} "
                 f"on {os.cpu_count()} cores")
    summary = "\n".join(lines)
    print(summary)
    if args.out:
        with open(args.out, "w") as f:
            f.write(summary + "\n")
    missed = [r[0] for r in rows if r[5] is False]
    if missed:
        print(f"goals missed: {'; '.join(missed)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
