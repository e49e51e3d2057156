"""Writes the functions of the application that run from its start to rest, for the linker to lay out
side by side (cmake/startup-order.txt).

The application is started under callgrind inside the test services, signed out with a day served on
the loopback endpoint as scripts/bench/startup serves it; once it has read the day twice and rested a
few seconds it is stopped. Every function of its own executable that ran is listed by its symbol."""
import argparse
import http.server
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading

import startup


def ran(profile, program):
    """Symbols of `program`'s own functions that callgrind saw run (names are compressed: "(id) name"
    the first time, "(id)" after; a name seen twice in a profile gets a "'2" suffix)."""
    names, objects, current, seen = {}, {}, None, set()

    def lookup(table, text):
        found = re.match(r"\((\d+)\)(?: (.*))?", text)
        if not found:
            return text
        if found.group(2) is not None:
            table[found.group(1)] = found.group(2)
        return table[found.group(1)]

    with open(profile, errors="replace") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key == "ob":
                current = lookup(objects, value)
            elif key == "cob":
                lookup(objects, value)
            elif key == "cfn":
                lookup(names, value)
            elif key == "fn":
                name = re.sub(r"'\d+$", "", lookup(names, value))
                if current == program and not name.startswith(("0x", "(")):
                    seen.add(name)
    return seen


def traced(program, rest):
    """The functions one start runs until it has read the day twice and rested `rest` s."""
    folder = tempfile.mkdtemp()
    profile = os.path.join(folder, "callgrind.out")
    arrived = len(startup.arrivals)
    proc = subprocess.Popen(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={profile}",
                             program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with startup.arrived:
        if not startup.arrived.wait_for(lambda: len(startup.arrivals) >= arrived + 2, timeout=300):
            proc.kill()
            raise SystemExit("the application did not read its day twice")
    # Dumped while at rest: what stopping it runs is no part of the start.
    threading.Event().wait(rest)
    subprocess.run(["callgrind_control", "--dump", str(proc.pid)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=120)
    dumps = sorted(name for name in os.listdir(folder) if name.startswith("callgrind.out."))
    return ran(os.path.join(folder, dumps[0]), program) if dumps else set()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("out")
    parser.add_argument("--runs", type=int, default=3, help="starts traced")
    parser.add_argument("--rest", type=float, default=5.0, help="seconds of rest after the second read")
    args = parser.parse_args()
    program = os.path.realpath(args.program)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 3119), startup.Day)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    seen = set()
    # Timing varies the path a little from start to start: every function seen in any run is listed.
    for _ in range(args.runs):
        seen |= traced(program, args.rest)
    server.shutdown()
    if not seen:
        raise SystemExit("no function of the application was seen")
    with open(args.out, "w") as f:
        f.write("".join(f"{name}\n" for name in sorted(seen)))
    print(f"{len(seen)} functions written to {args.out}")


if __name__ == "__main__":
    sys.exit(main())
