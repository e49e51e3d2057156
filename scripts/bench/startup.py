"""Measures start -> first poll, and the settled footprint, of each program given; optionally the
same start while the keyring is still starting, and the signed-in start against the fake service.

Every clock is CLOCK_MONOTONIC: the time is taken just before the program is started and when its
request arrives at the loopback day server (or at the fake service)."""
import argparse
import collections
import http.server
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from fake_service_hosts import lead_hosts_to_fake_service  # noqa: E402

DAY = b'{"minutes":40,"limit":120,"stage":"pet","clients":[],"enabled":true}'
arrivals = []
arrived = threading.Condition()


class Day(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with arrived:
            arrivals.append((time.monotonic_ns(), "GET", self.path))
            arrived.notify_all()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(DAY)))
        self.end_headers()
        self.wfile.write(DAY)

    def log_message(self, *args):
        pass


def mappings(pid):
    """RSS, PSS and private dirty kB per mapped file (by name; anonymous memory by its kind)."""
    kinds = {"Rss:": collections.Counter(), "Pss:": collections.Counter(), "Private_Dirty:": collections.Counter()}
    name = ""
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if head and not head[0].endswith(":"):
                name = head[5] if len(head) > 5 else "[anonymous]"
                name = os.path.basename(name) if name.startswith("/") else name
            elif head and head[0] in kinds:
                kinds[head[0]][name] += int(head[1])
    return kinds["Rss:"], kinds["Pss:"], kinds["Private_Dirty:"]


def footprint(pid):
    rss, pss, dirty = mappings(pid)
    names = collections.Counter()
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/comm") as f:
            names[f.read().strip()] += 1
    # What ICU holds resident: its libraries' pages (the loader's symbol tables among them) and its data.
    icu = sum(kb for name, kb in rss.items() if name.startswith("libicu"))
    return {"rss": sum(rss.values()) / 1024, "pss": sum(pss.values()) / 1024,
            "dirty": sum(dirty.values()) / 1024, "threads": sum(names.values()), "icu": icu / 1024,
            "names": names, "mappings": (pss, dirty)}


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def first_after(t0, path=None):
    for when, _, where in arrivals:
        if when >= t0 and (path is None or where == path):
            return when
    return None


def measure(program, runs, settle, before=None, after=None, env=None):
    """Start -> first request over `runs` starts, and the footprint `settle` s after it. `before` runs
    just before each start, `after` once its first request has arrived (or it timed out)."""
    starts, footprints = [], []
    for _ in range(runs):
        if before:
            before()
        t0 = time.monotonic_ns()
        proc = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        with arrived:
            arrived.wait_for(lambda: first_after(t0) is not None, timeout=20)
            first = first_after(t0)
        if after:
            after()
        if first is not None:
            starts.append((first - t0) / 1e6)
            time.sleep(settle)
            if settle and proc.poll() is None:
                footprints.append(footprint(proc.pid))
        stop(proc)
        time.sleep(0.3)
    return starts, footprints


def interleaved(programs, runs, settle):
    """measure() of each program, one start of each in turn, so that all meet the same machine."""
    results = {program: ([], []) for program in programs}
    for _ in range(runs):
        for program in programs:
            starts, footprints = measure(program, 1, settle)
            results[program][0].extend(starts)
            results[program][1].extend(footprints)
    return results


def ratios(name, result, yardstick):
    """The program's medians over the yardstick's, measured in the same run."""
    (starts, footprints), (base_starts, base_footprints) = result, yardstick
    if not (starts and footprints and base_starts and base_footprints):
        return f"{name:10} no ratio"

    def over(key):
        return statistics.median(f[key] for f in footprints) / statistics.median(f[key] for f in base_footprints)

    return (f"{name:10} / yardstick: start->first poll {statistics.median(starts) / statistics.median(base_starts):.2f}x"
            f" PSS {over('pss'):.2f}x RSS {over('rss'):.2f}x private dirty {over('dirty'):.2f}x")


def spread(name, values):
    return f"{name} ms min {min(values):6.1f} median {statistics.median(values):6.1f} max {max(values):6.1f}"


def memory(footprints):
    def median(key):
        return statistics.median(f[key] for f in footprints)

    return (f" | RSS MB {median('rss'):5.1f} PSS MB {median('pss'):5.1f} private dirty MB {median('dirty'):4.1f}"
            f" threads {median('threads'):.0f} | ICU resident MB {median('icu'):4.1f}")


def line(name, result):
    starts, footprints = result
    if not starts:
        return f"{name:10} no poll arrived"
    text = f"{name:10} {spread('start->first poll', starts)}"
    if footprints:
        text += memory(footprints)
    text += f" ({len(starts)} runs)"
    if footprints:
        text += "\n           threads of the last run: " + ", ".join(
            f"{thread} x{count}" if count > 1 else thread
            for thread, count in sorted(footprints[-1]["names"].items()))
    return text


def link_on(program, runs, settle):
    """The same start with the phone link on since the last run (it starts again with the application)."""
    config = tempfile.mkdtemp()
    os.makedirs(os.path.join(config, "nocturo"))
    with open(os.path.join(config, "nocturo", "defaults.json"), "w") as f:
        f.write('{"duskward.link.enabled": true}')
    return measure(program, runs, settle, env=dict(os.environ, XDG_CONFIG_HOME=config))


def differences(program, yardstick):
    """Where the program's last footprint exceeds the yardstick's, mapping by mapping: PSS and private
    dirty kB, the largest first, and the files only the program maps."""
    (pss, dirty), (base_pss, base_dirty) = program["mappings"], yardstick["mappings"]
    rows = sorted(((pss[n] - base_pss[n], n) for n in pss | base_pss), reverse=True)
    text = ["mapping (last run)                       PSS kB  yardstick  +PSS  private dirty  yardstick"]
    for more, name in rows:
        if abs(more) >= 32 or abs(dirty[name] - base_dirty[name]) >= 32:
            text.append(f"{name[:40]:40} {pss[name]:6} {base_pss[name]:10} {more:5} {dirty[name]:14} {base_dirty[name]:10}")
    only = sorted(name for name in pss if name not in base_pss)
    text.append(f"mapped by the program only ({len(only)}): " + ", ".join(only))
    return "\n".join(text)


def keyring_pid():
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                            "string:org.freedesktop.secrets"], capture_output=True, text=True, check=True)
    return int(reply.stdout.split()[-1])


def fake_service(service, hosts):
    """The tests' fake service, started with the build's host names led to it; its requests are
    counted among the arrivals. Closing its input stops it."""
    folder = tempfile.mkdtemp()
    authority = os.path.join(folder, "authority.pem")
    fake = subprocess.Popen([service, authority], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    if fake.stdout.readline().strip() != "ready":
        raise SystemExit("the fake service did not start")

    def read():
        for text in fake.stdout:
            when, method, path = text.split()
            with arrived:
                arrivals.append((int(when), method, path))
                arrived.notify_all()

    threading.Thread(target=read, daemon=True).start()
    lead_hosts_to_fake_service(hosts, authority)
    return fake


def signed_in(program, runs, settle, service, hosts):
    fake = fake_service(service, hosts)
    firsts, statuses, footprints = [], [], []
    for _ in range(runs):
        t0 = time.monotonic_ns()
        proc = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with arrived:
            arrived.wait_for(lambda: first_after(t0, "/v1/status") is not None, timeout=20)
            first, status = first_after(t0), first_after(t0, "/v1/status")
        if first is not None and status is not None:
            firsts.append((first - t0) / 1e6)
            statuses.append((status - t0) / 1e6)
            time.sleep(settle)
            if settle and proc.poll() is None:
                footprints.append(footprint(proc.pid))
        stop(proc)
        time.sleep(0.3)
    fake.stdin.close()
    fake.wait(timeout=10)
    name = os.path.basename(program)
    if not firsts:
        return f"{name:10} no signed-in poll arrived"
    return (f"{name:10} {spread('start->first service request', firsts)} | "
            f"{spread('start->first status', statuses)}{memory(footprints) if footprints else ''}"
            f" ({len(firsts)} runs)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runs", type=int)
    parser.add_argument("program")
    parser.add_argument("yardstick")
    parser.add_argument("--also", action="append", default=[], metavar="PROGRAM",
                        help="also measure this program (another build of it) in the same run")
    parser.add_argument("--late-keyring", action="store_true",
                        help="also start the program with the keyring stopped until its first poll")
    parser.add_argument("--signed-in", metavar="SERVICE",
                        help="also start the program signed in against this fake service runner")
    parser.add_argument("--hosts", nargs="*", default=[], help="the build's host names (signed in)")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the first poll to the footprint")
    parser.add_argument("--link", action="store_true",
                        help="also start the program with the phone link on, and list what that adds")
    parser.add_argument("--mappings", action="store_true",
                        help="also list, mapping by mapping, where the program's footprint exceeds the yardstick's")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 3119), Day)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    programs = [args.program, *args.also, args.yardstick]
    # Two builds of one program are told apart by their folders.
    names = [os.path.basename(program) for program in programs]
    label = {program: os.path.join(os.path.basename(os.path.dirname(program)), name) if names.count(name) > 1
             else name for program, name in zip(programs, names)}
    # Warm-up so every program starts with the same caches; then one start of each in turn.
    for program in programs:
        measure(program, 1, 0.5)
    results = interleaved(programs, args.runs, args.settle)
    print(f"signed out, a day on the loopback endpoint (footprint {args.settle:g} s after the first poll, "
          f"load average {os.getloadavg()[0]:.1f}):")
    for program in programs:
        print(line(label[program], results[program]))
    for program in programs[:-1]:
        print(ratios(label[program], results[program], results[args.yardstick]))
    if args.mappings and results[args.program][1] and results[args.yardstick][1]:
        print(differences(results[args.program][1][-1], results[args.yardstick][1][-1]))

    if args.link:
        print("signed out, the phone link on:")
        linked = link_on(args.program, args.runs, args.settle)
        print(line(os.path.basename(args.program), linked))
        if linked[1] and results[args.program][1]:
            print("what the link adds, against the same program with the link off:")
            print(differences(linked[1][-1], results[args.program][1][-1]))

    if args.late_keyring:
        keyring = keyring_pid()
        late = measure(args.program, args.runs, 0,
                       before=lambda: os.kill(keyring, signal.SIGSTOP),
                       after=lambda: os.kill(keyring, signal.SIGCONT))
        print("signed out, the keyring not answering until the first poll (as while it starts):")
        print(line(os.path.basename(args.program), late))

    if args.signed_in:
        print("signed in, against the fake service:")
        print(signed_in(args.program, args.runs, args.settle, args.signed_in, args.hosts))
    server.shutdown()


if __name__ == "__main__":
    main()
