"""What the running application costs a minute while its mascot is on the desktop, against the same
application with the mascot hidden: CPU, wake-ups (context switches of all its threads), system calls and
threads and resident memory, with the pointer standing still.

Each case starts the program afresh with a day served on the loopback endpoint ("pet": no mascot;
"sleepy": the mascot), lets it settle, then measures CPU and wake-ups over a window with perf stat and,
in a second window, counts system calls with strace. Cases:
  hidden     a "pet" day: the mascot is not shown
  still      a "sleepy" day with the desktop's animations off (Reduce Motion): the movie stands still
  breathing  a "sleepy" day with only the stills installed: the still breathes
  movie      a "sleepy" day: the movie loops
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import http.server

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402
from startup import stop  # noqa: E402

PORT = 3119
DAYS = {
    "pet": b'{"minutes":40,"limit":120,"stage":"pet","clients":[],"enabled":true}',
    "sleepy": b'{"minutes":412,"limit":480,"stage":"sleepy","clients":[],"enabled":true}',
}
served = {"day": DAYS["pet"]}


class Day(startup.Day):
    def do_GET(self):
        startup.DAY = served["day"]
        super().do_GET()


def measured(pid, seconds):
    """CPU milliseconds and context switches of every thread of the process over `seconds`, threads that
    start or end meanwhile included, and the threads at the end."""
    out = subprocess.run(["perf", "stat", "-x", ",", "-e", "task-clock,context-switches", "-p", str(pid), "--",
                          "sleep", str(seconds)], capture_output=True, text=True).stderr
    values = {}
    for line in out.splitlines():
        parts = line.split(",")
        if len(parts) > 2 and parts[0].replace(".", "", 1).isdigit():
            values[parts[2]] = float(parts[0])
    return values.get("task-clock", 0.0), values.get("context-switches", 0.0), len(os.listdir(f"/proc/{pid}/task"))


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def syscalls(pid, seconds):
    log = os.path.join(tempfile.mkdtemp(), "calls")
    subprocess.run(["timeout", "-s", "INT", str(seconds), "strace", "-f", "-qq", "-c", "-o", log, "-p", str(pid)],
                   stderr=subprocess.DEVNULL)
    total, by_call = 0, {}
    with open(log) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] != "total" and parts[0][0].isdigit():
                calls = int(parts[3])
                total += calls
                by_call[parts[-1]] = calls
    return total, sorted(by_call.items(), key=lambda item: -item[1])[:6]


def install_without_movies(program):
    """The program beside its resources, less the mascot's movies: the stills stand in for them."""
    tree = tempfile.mkdtemp()
    os.makedirs(os.path.join(tree, "bin"))
    shutil.copy2(program, os.path.join(tree, "bin", "nocturo"))
    resources = os.path.join(os.path.dirname(program), "..", "..", "share", "nocturo")
    shutil.copytree(resources, os.path.join(tree, "share", "nocturo"),
                    ignore=lambda folder, names: [n for n in names if n.startswith("pip-") and n.endswith(".webp")])
    return os.path.join(tree, "bin", "nocturo")


def mascot_shown():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    # The panel's size in device pixels (QT_SCALE_FACTOR scales it).
    factor = float(os.environ.get("QT_SCALE_FACTOR", "1"))
    return f"{round(480 * factor)}x{round(570 * factor)}+" in tree


def run(case, program, settle, seconds):
    env = dict(os.environ)
    served["day"] = DAYS["pet" if case == "hidden" else "sleepy"]
    keyfile = os.path.join(env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
    os.makedirs(os.path.dirname(keyfile), exist_ok=True)
    with open(keyfile, "w") as f:
        f.write("[org/gnome/desktop/interface]\nenable-animations=%s\n" % ("false" if case == "still" else "true"))
    env["GSETTINGS_BACKEND"] = "keyfile"
    if case == "breathing":
        program = install_without_movies(program)
    proc = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        time.sleep(settle)
        shown = mascot_shown()
        cpu, woken, threads = measured(proc.pid, seconds)
        calls, top = syscalls(proc.pid, seconds)
        resident = resident_mb(proc.pid)
    finally:
        stop(proc)
    per_minute = 60 / seconds
    print(f"{case:10} mascot {'shown ' if shown else 'hidden'}: CPU {cpu * per_minute:6.1f} ms a minute, "
          f"{woken * per_minute:6.0f} wake-ups a minute, {calls * 60 / seconds:6.0f} system calls a minute, "
          f"{threads} threads, {resident:.1f} MB resident  ({', '.join(f'{name} {count}' for name, count in top)})", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=15)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("cases", nargs="*", default=["hidden", "still", "breathing", "movie"])
    args = parser.parse_intermixed_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Day)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for _ in range(args.rounds):
        for case in args.cases:
            run(case, args.program, args.settle, args.seconds)
    server.shutdown()


if __name__ == "__main__":
    main()
