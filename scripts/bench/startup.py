"""Measures start -> first loopback poll, and the settled footprint, of each program given.

Both clocks are CLOCK_MONOTONIC: the time is taken just before the program is started and when its
request line arrives at the loopback day server."""
import http.server
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

DAY = b'{"minutes":40,"limit":120,"stage":"pet","clients":[],"enabled":true}'
arrivals = []
arrived = threading.Condition()


class Day(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with arrived:
            arrivals.append(time.monotonic_ns())
            arrived.notify_all()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(DAY)))
        self.end_headers()
        self.wfile.write(DAY)

    def log_message(self, *args):
        pass


def footprint(pid):
    rss = pss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    threads = len(os.listdir(f"/proc/{pid}/task"))
    return rss / 1024, pss / 1024, threads


def measure(program, runs, settle):
    starts, rss, pss, threads = [], [], [], []
    for _ in range(runs):
        with arrived:
            arrivals.clear()
        t0 = time.monotonic_ns()
        proc = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with arrived:
            arrived.wait_for(lambda: arrivals, timeout=20)
            first = arrivals[0] if arrivals else None
        if first is not None:
            starts.append((first - t0) / 1e6)
            time.sleep(settle)
            if proc.poll() is None:
                r, p, t = footprint(proc.pid)
                rss.append(r)
                pss.append(p)
                threads.append(t)
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        time.sleep(0.3)
    return starts, rss, pss, threads


def line(name, result):
    starts, rss, pss, threads = result
    if not starts:
        return f"{name:10} no poll arrived"
    return (f"{name:10} start->first poll ms min {min(starts):6.1f} median {statistics.median(starts):6.1f} "
            f"max {max(starts):6.1f} | RSS MB {statistics.median(rss):5.1f} PSS MB {statistics.median(pss):5.1f} "
            f"threads {statistics.median(threads):.0f} ({len(starts)} runs)")


def main():
    runs = int(sys.argv[1])
    programs = sys.argv[2:]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 3119), Day)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    results = {}
    # Interleaved warm-up so both programs start with the same caches.
    for program in programs:
        measure(program, 1, 0.5)
    for program in programs:
        results[program] = measure(program, runs, 3.0)
    for program in programs:
        print(line(os.path.basename(program), results[program]))
    server.shutdown()


if __name__ == "__main__":
    main()
