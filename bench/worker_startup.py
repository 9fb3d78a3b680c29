#!/usr/bin/env python3
"""Worker start-up and memory, side by side with a trivial C program.

For the worker mode of the real executable with the stand-in Steamworks
library (Linux build): the time from exec to the first callback pump, and the
RSS and PSS of a pumping worker; for a trivial C program: the time from exec
to main and its RSS and PSS while it sleeps. Then 32 workers at once, as for
32 idled games. All figures come from one run on this machine.

    python3 bench/worker_startup.py [build-folder]      (default build/linux)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 20
MANY = 32

TRIVIAL_C = r"""
#include <stdio.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char** argv) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    FILE* f = fopen(argv[1], "w");
    fprintf(f, "%llu\n", (unsigned long long)ts.tv_sec * 1000000ULL + (unsigned long long)ts.tv_nsec / 1000ULL);
    fclose(f);
    for (;;) pause();
}
"""


def now_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


def memory_kb(pid):
    rss = pss = None
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


def wait_for(predicate, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value is not None:
            return value
        time.sleep(0.001)
    raise SystemExit("benchmark: timed out waiting for a process")


def first_pump_us(log, pid):
    try:
        with open(log) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 4 and parts[0] == "run_callbacks" and parts[2] == str(pid):
                    return int(parts[3])
    except FileNotFoundError:
        pass
    return None


def read_stamp(path):
    try:
        with open(path) as f:
            text = f.read()
        return int(text) if text.endswith("\n") else None
    except (FileNotFoundError, ValueError):
        return None


def spawn(argv, env):
    return os.posix_spawn(argv[0], argv, env)


def stop(pid):
    os.kill(pid, 9)
    os.waitpid(pid, 0)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "linux"))
    subprocess.run(["cmake", "--build", build, "--target", "tarn_wick", "fake_steam_api"], check=True,
                   stdout=subprocess.DEVNULL)
    exe = os.path.join(build, "src", "tarn-wick")
    lib = os.path.join(build, "tests", "support", "fake_steam_api", "fake_steam_api", "libsteam_api.so")

    work = tempfile.mkdtemp(prefix="tw-bench-")
    try:
        trivial = os.path.join(work, "trivial")
        subprocess.run(["cc", "-O2", "-x", "c", "-o", trivial, "-"], input=TRIVIAL_C.encode(), check=True)
        run_dir = os.path.join(work, "run")
        os.mkdir(run_dir, 0o700)
        log = os.path.join(work, "calls.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=run_dir, XDG_DATA_HOME=os.path.join(work, "data"),
                   TW_FAKE_STEAM_LOG=log)
        me = str(os.getpid())

        # Warm-up: the first start copies the library into the scratch folder.
        pid = spawn([exe, "--idle-worker", "480", "", lib, me], env)
        wait_for(lambda: first_pump_us(log, pid))
        stop(pid)

        worker_ms, worker_rss, worker_pss = [], [], []
        c_ms, c_rss, c_pss = [], [], []
        for i in range(ROUNDS):
            t0 = now_us()
            pid = spawn([exe, "--idle-worker", "480", "", lib, me], env)
            t1 = wait_for(lambda: first_pump_us(log, pid))
            worker_ms.append((t1 - t0) / 1000)
            rss, pss = memory_kb(pid)
            worker_rss.append(rss)
            worker_pss.append(pss)
            stop(pid)

            stamp = os.path.join(work, f"stamp{i}")
            t0 = now_us()
            pid = spawn([trivial, stamp], env)
            t1 = wait_for(lambda: read_stamp(stamp))
            c_ms.append((t1 - t0) / 1000)
            rss, pss = memory_kb(pid)
            c_rss.append(rss)
            c_pss.append(pss)
            stop(pid)

        # 32 workers at once, each with its own AppID, all pumping.
        pids = [spawn([exe, "--idle-worker", str(1000 + n), "", lib, me], env) for n in range(MANY)]
        for pid in pids:
            wait_for(lambda: first_pump_us(log, pid))
        many = [memory_kb(pid) for pid in pids]
        for pid in pids:
            stop(pid)

        med = statistics.median
        print(f"worker start-up and memory, median of {ROUNDS} runs (Linux, stand-in library)")
        print(f"{'':28}{'exec->ready ms':>16}{'RSS KiB':>10}{'PSS KiB':>10}")
        print(f"{'tarn-wick --idle-worker':28}{med(worker_ms):16.2f}{med(worker_rss):10.0f}{med(worker_pss):10.0f}"
              "   (ready = first SteamAPI_RunCallbacks)")
        print(f"{'trivial C program':28}{med(c_ms):16.2f}{med(c_rss):10.0f}{med(c_pss):10.0f}"
              "   (ready = first line of main)")
        print(f"{'ratio worker / trivial':28}{med(worker_ms) / med(c_ms):16.2f}"
              f"{med(worker_rss) / med(c_rss):10.2f}{med(worker_pss) / med(c_pss):10.2f}")
        print(f"{MANY} workers at once: RSS {sum(r for r, _ in many) / 1024:.1f} MiB in all, "
              f"PSS {sum(p for _, p in many) / 1024:.1f} MiB in all")
        print(f"targets: worker <= 3 MiB RSS and <= 10 ms to the first pump; {MANY} workers < 100 MiB")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
