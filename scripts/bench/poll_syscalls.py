"""System calls of one loopback poll of a settled, signed-out process.

Starts the program with a day served on the loopback endpoint, lets it settle, then traces every thread
with strace over a window holding `polls` polls. The trace splits into bursts (system calls with less
than `gap` ms between them, over all threads); a burst that connects to or reads from the day server is
a poll. Prints the system calls of an average poll by thread and by call, then what the rest of the
window cost (timers, the display, the buses), per 30 s."""
import argparse
import collections
import http.server
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402
from startup import stop  # noqa: E402

PORT = 3119


class Day(startup.Day):
    protocol_version = "HTTP/1.1"


LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(?:<\.\.\. )?([a-z_0-9]+)(\(| resumed>)(.*)$")


def parse(path):
    calls = []
    with open(path) as f:
        for text in f:
            found = LINE.match(text)
            if not found:
                continue
            tid, when, name, kind, rest = found.groups()
            if kind == " resumed>":
                continue  # counted where it started
            calls.append((float(when), int(tid), name, rest.rstrip()))
    return calls


def bursts(calls, gap):
    group, last = [], None
    for call in calls:
        if last is not None and call[0] - last > gap and group:
            yield group
            group = []
        group.append(call)
        last = call[0]
    if group:
        yield group


def touches_day_server(burst):
    return any(f"sin_port=htons({PORT})" in rest for _, _, name, rest in burst if name == "connect") or any(
        f"GET /" in rest for _, _, name, rest in burst if name in ("sendto", "write", "writev", "sendmsg"))


def thread_names(pid):
    names = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names[int(tid)] = f.read().strip()
        except FileNotFoundError:
            pass  # ended meanwhile
    return names


def wait_for_polls(count, proc, timeout=120):
    deadline = time.monotonic() + timeout
    while len(startup.arrivals) < count:
        if proc.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("the program stopped polling")
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--polls", type=int, default=5)
    parser.add_argument("--settle", type=float, default=12.0)
    parser.add_argument("--gap", type=float, default=100.0, help="ms of quiet that ends a burst")
    parser.add_argument("--show", action="store_true", help="also print the calls of the first poll")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Day)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    proc = subprocess.Popen([args.program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(args.settle)
    names = thread_names(proc.pid)
    trace = os.path.join(tempfile.mkdtemp(), "trace")
    # Starts right after a poll, so the window holds exactly `polls` of them.
    wait_for_polls(len(startup.arrivals) + 1, proc)
    time.sleep(1.0)
    strace = subprocess.Popen(["strace", "-f", "-ttt", "-qq", "-s", "64", "-o", trace, "-p", str(proc.pid)],
                              stderr=subprocess.DEVNULL)
    started = time.time()
    try:
        wait_for_polls(len(startup.arrivals) + args.polls, proc)
    finally:
        time.sleep(2.0)
        strace.send_signal(signal.SIGINT)
        strace.wait()
    window = time.time() - started
    names.update(thread_names(proc.pid))
    stop(proc)
    server.shutdown()

    calls = parse(trace)
    for _, tid, _, _ in calls:
        names.setdefault(tid, "thread %d" % tid)
    poll_calls, other_calls, poll_count = [], [], 0
    for burst in bursts(calls, args.gap / 1000):
        if touches_day_server(burst):
            if args.show and not poll_count:
                for when, tid, name, rest in burst:
                    print(f"{when - burst[0][0]:8.4f} {names[tid]:16} {name}({rest[:110]}")
            poll_count += 1
            poll_calls += burst
        else:
            other_calls += burst
    if not poll_count:
        raise SystemExit("no poll found in the trace")
    print(f"{os.path.basename(args.program)}: {poll_count} polls in {window:.0f} s; "
          f"system calls per poll {len(poll_calls) / poll_count:.0f}, "
          f"elsewhere {len(other_calls) * 30 / window:.0f} per 30 s")
    for title, group, scale in (("per poll", poll_calls, 1 / poll_count),
                                ("elsewhere, per 30 s", other_calls, 30 / window)):
        by_thread = collections.Counter(names[tid] for _, tid, _, _ in group)
        by_call = collections.Counter(name for _, _, name, _ in group)
        print(f"  {title}, by thread: " + ", ".join(f"{n} {c * scale:.0f}" for n, c in by_thread.most_common()))
        print(f"  {title}, by call: " + ", ".join(f"{n} {c * scale:.0f}" for n, c in by_call.most_common()))


if __name__ == "__main__":
    main()
