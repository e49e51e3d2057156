"""Writes the functions of the application that run from its start to rest, for the linker to lay out
side by side (cmake/startup-order.txt).

The application is started under callgrind inside the test services, signed out with a day served on
the loopback endpoint as scripts/bench/startup serves it, and signed in against the tests' fake service;
once it has read its day (or status) twice and rested a few seconds it is stopped. Every function of its own executable that ran is listed by its symbol."""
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


def traced(program, rest, ready):
    """The functions one start runs until `ready(requests since the start)` and `rest` s more."""
    folder = tempfile.mkdtemp()
    profile = os.path.join(folder, "callgrind.out")
    before = len(startup.arrivals)
    proc = subprocess.Popen(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={profile}",
                             program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with startup.arrived:
        if not startup.arrived.wait_for(lambda: ready(startup.arrivals[before:]), timeout=300):
            proc.kill()
            raise SystemExit("the application did not come to rest")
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
    parser.add_argument("--signed-in", metavar="SERVICE", help="also trace signed-in starts against this fake service")
    parser.add_argument("--hosts", nargs="*", default=[], help="the build's host names (signed in)")
    parser.add_argument("--rest", type=float, default=5.0, help="seconds of rest after the second read")
    args = parser.parse_args()
    program = os.path.realpath(args.program)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 3119), startup.Day)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    seen = set()
    # Timing varies the path a little from start to start: every function seen in any run is listed.
    for _ in range(args.runs):
        seen |= traced(program, args.rest, lambda requests: len(requests) >= 2)
    # Signed in last: the fake service leaves a saved sign-in behind.
    signed_in = set()
    if args.signed_in:
        fake = startup.fake_service(args.signed_in, args.hosts)
        for _ in range(args.runs):
            signed_in |= traced(program, args.rest,
                                lambda requests: sum(path == "/v1/status" for _, _, path in requests) >= 2)
        fake.stdin.close()
        fake.wait(timeout=10)
    server.shutdown()
    if not seen:
        raise SystemExit("no function of the application was seen")
    # The signed-out start first, then what only the signed-in one adds: resting signed out keeps the first
    # part of the run resident, signed in the whole of it.
    listed = sorted(seen) + sorted(signed_in - seen)
    with open(args.out, "w") as f:
        f.write("".join(f"{name}\n" for name in listed))
    print(f"{len(listed)} functions written to {args.out} ({len(signed_in - seen)} only signed in)")


if __name__ == "__main__":
    sys.exit(main())
