#!/usr/bin/env python3
"""Worker start-up and memory, side by side with a small C program doing the
same work.

Two libraries, each against a reference that loads the same library and calls
the same entry points without the rest of the worker (scratch folder, library
copy, parent watch):

1. The stand-in Steamworks library of the build (older generation,
   SteamAPI_Init): the time from exec to the first callback pump, and the RSS
   and PSS of a pumping process. Then 32 workers at once, as for 32 idled
   games.
2. The real Steamworks library of the test dependency (npm steamworks.js,
   current generation, SteamAPI_InitFlat), with no Steam client in a sandbox
   HOME: the time from exec to the end of the process after the library's
   answer, and the peak RSS, which is reached after the library has loaded.

All figures come from one run on this machine, with the load average before
and after. The benchmark uses the existing build and never builds anything.

    python3 bench/worker_startup.py [build-folder]      (default build/linux)

Needs: the linux build's tarn_wick and fake_steam_api targets; for part 2,
"npm ci --prefix tests/steamworks" (scripts/test.sh runs it).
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

# The reference: load the library, initialise it the way the worker would,
# then either pump once and sleep ("pump", like a worker that idles), or
# end with code 1 on a failed init ("answer", like a worker without client).
# With "--launch" it starts the program that follows instead and prints the
# microseconds to its end, its exit code and its peak RSS in KiB: a process
# keeps its parent's peak from before exec, so a small parent is needed.
REFERENCE_C = r"""
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
static int launch(char** argv) {
    struct timespec a, b;
    struct rusage use;
    int status = 0;
    clock_gettime(CLOCK_MONOTONIC, &a);
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    wait4(pid, &status, 0, &use);
    clock_gettime(CLOCK_MONOTONIC, &b);
    printf("%lld %d %ld\n", (long long)(b.tv_sec - a.tv_sec) * 1000000 + (b.tv_nsec - a.tv_nsec) / 1000,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), use.ru_maxrss);
    return 0;
}
int main(int argc, char** argv) {
    if (argc > 2 && strcmp(argv[1], "--launch") == 0) return launch(argv + 2);
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) { fprintf(stderr, "%s\n", dlerror()); return 2; }
    int (*flat)(char (*)[1024]) = (int (*)(char (*)[1024]))dlsym(lib, "SteamAPI_InitFlat");
    unsigned char (*init)(void) = (unsigned char (*)(void))dlsym(lib, "SteamAPI_Init");
    void (*pump)(void) = (void (*)(void))dlsym(lib, "SteamAPI_RunCallbacks");
    int ok;
    if (flat != NULL) {
        char msg[1024];
        memset(msg, 0, sizeof msg);
        ok = flat(&msg) == 0;
    } else {
        ok = init != NULL && init() != 0;
    }
    if (strcmp(argv[2], "answer") == 0) return ok ? 0 : 1;
    if (!ok || pump == NULL) return 1;
    pump();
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


def spawn(argv, env):
    """Starts argv with standard output and error on the null device."""
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        return os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, null, 1),
                                                                 (os.POSIX_SPAWN_DUP2, null, 2)])
    finally:
        os.close(null)


def stop(pid):
    os.kill(pid, 9)
    os.waitpid(pid, 0)


def run_to_end(reference, argv, env):
    """Wall time from start to end in ms, exit code and peak RSS in KiB, as
    the small launcher sees them."""
    out = subprocess.run([reference, "--launch"] + argv, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.split()
    return int(out[0]) / 1000, int(out[1]), int(out[2])


def load():
    return "load average {:.2f} {:.2f} {:.2f}".format(*os.getloadavg())


def ratio(a, b):
    return f"{a / b:.2f}" if b > 0 else "n/a"


def stand_in_part(exe, lib, reference, work, env):
    log = env["TW_FAKE_STEAM_LOG"]
    me = str(os.getpid())
    # Warm-up: the first start copies the library into the scratch folder.
    pid = spawn([exe, "--idle-worker", "480", "", lib, me], env)
    wait_for(lambda: first_pump_us(log, pid))
    stop(pid)

    worker_ms, worker_rss, worker_pss = [], [], []
    ref_ms, ref_rss, ref_pss = [], [], []
    for _ in range(ROUNDS):
        t0 = now_us()
        pid = spawn([exe, "--idle-worker", "480", "", lib, me], env)
        t1 = wait_for(lambda: first_pump_us(log, pid))
        worker_ms.append((t1 - t0) / 1000)
        rss, pss = memory_kb(pid)
        worker_rss.append(rss)
        worker_pss.append(pss)
        stop(pid)

        # The reference runs in the worker's scratch folder, where the
        # library finds steam_appid.txt as it does for the worker.
        t0 = now_us()
        pid = spawn([reference, lib, "pump"], env)
        t1 = wait_for(lambda: first_pump_us(log, pid))
        ref_ms.append((t1 - t0) / 1000)
        rss, pss = memory_kb(pid)
        ref_rss.append(rss)
        ref_pss.append(pss)
        stop(pid)

    # 32 workers at once, each with its own AppID, all pumping.
    pids = [spawn([exe, "--idle-worker", str(1000 + n), "", lib, me], env) for n in range(MANY)]
    for pid in pids:
        wait_for(lambda: first_pump_us(log, pid))
    many = [memory_kb(pid) for pid in pids]
    for pid in pids:
        stop(pid)

    med = statistics.median
    print(f"1. stand-in library (SteamAPI_Init), median of {ROUNDS} runs")
    print(f"{'':32}{'exec->ready ms':>16}{'RSS KiB':>10}{'PSS KiB':>10}")
    print(f"{'tarn-wick --idle-worker':32}{med(worker_ms):16.2f}{med(worker_rss):10.0f}{med(worker_pss):10.0f}"
          "   (ready = first SteamAPI_RunCallbacks)")
    print(f"{'reference: dlopen+init+pump':32}{med(ref_ms):16.2f}{med(ref_rss):10.0f}{med(ref_pss):10.0f}")
    print(f"{'ratio worker / reference':32}{ratio(med(worker_ms), med(ref_ms)):>16}"
          f"{ratio(med(worker_rss), med(ref_rss)):>10}{ratio(med(worker_pss), med(ref_pss)):>10}")
    print(f"{MANY} workers at once: RSS {sum(r for r, _ in many) / 1024:.1f} MiB in all, "
          f"PSS {sum(p for _, p in many) / 1024:.1f} MiB in all")
    print(f"targets: worker <= 3 MiB RSS and <= 10 ms to the first pump; {MANY} workers < 100 MiB")


def real_part(exe, lib, reference, work, env):
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(env, HOME=home)  # no client: the user's ~/.steam never matters
    scratch = os.path.join(env["XDG_RUNTIME_DIR"], "TarnWick_worker_480")
    me = str(os.getpid())
    worker = [exe, "--idle-worker", "480", "", lib, me]
    # Warm-up, which also shows that the library answers as expected.
    ms, code, _ = run_to_end(reference, worker, env)
    if code != 1:
        raise SystemExit(f"benchmark: the worker with the real library ended with {code}, not 1")
    os.chdir(scratch)
    w_ms, w_rss, r_ms, r_rss = [], [], [], []
    for _ in range(ROUNDS):
        ms, code, rss = run_to_end(reference, worker, env)
        w_ms.append(ms)
        w_rss.append(rss)
        # The reference loads the worker's own copy, from the worker's folder.
        ms, code, rss = run_to_end(reference, [reference, os.path.join(scratch, "libsteam_api.so"), "answer"],
                                   env)
        if code != 1:
            raise SystemExit(f"benchmark: the reference with the real library ended with {code}")
        r_ms.append(ms)
        r_rss.append(rss)
    med = statistics.median
    print(f"2. real library of steamworks.js (SteamAPI_InitFlat), no Steam client, median of {ROUNDS} runs")
    print(f"{'':32}{'exec->end ms':>16}{'peak RSS KiB':>14}")
    print(f"{'tarn-wick --idle-worker':32}{med(w_ms):16.2f}{med(w_rss):14.0f}"
          "   (end = exit 1 after the library's answer)")
    print(f"{'reference: dlopen+InitFlat':32}{med(r_ms):16.2f}{med(r_rss):14.0f}")
    print(f"{'ratio worker / reference':32}{ratio(med(w_ms), med(r_ms)):>16}{ratio(med(w_rss), med(r_rss)):>14}")
    print("(both started by the same small C launcher, whose own RSS is the floor of the peak)")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "linux"))
    exe = os.path.join(build, "src", "tarn-wick")
    lib = os.path.join(build, "tests", "support", "fake_steam_api", "fake_steam_api", "libsteam_api.so")
    real = os.path.join(root, "tests", "steamworks", "node_modules", "steamworks.js", "dist", "linux64",
                        "libsteam_api.so")
    missing = [p for p in (exe, lib) if not os.path.isfile(p)]
    if missing:
        print("benchmark: the build is missing " + ", ".join(missing) + "; this benchmark measures an "
              f"existing build and builds nothing: run 'cmake --build {build} --target tarn_wick "
              "fake_steam_api' first", file=sys.stderr)
        return 2

    print(f"before: {load()} ({os.cpu_count()} processors)")
    work = tempfile.mkdtemp(prefix="tw-bench-")
    try:
        reference = os.path.join(work, "reference")
        subprocess.run(["cc", "-O2", "-x", "c", "-o", reference, "-", "-ldl"], input=REFERENCE_C.encode(),
                       check=True)
        run_dir = os.path.join(work, "run")
        os.mkdir(run_dir, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=run_dir, XDG_DATA_HOME=os.path.join(work, "data"),
                   TW_FAKE_STEAM_LOG=os.path.join(work, "calls.log"))
        env.pop("TW_FAKE_STEAM_INIT", None)
        # The references run where the worker runs: in its scratch folder,
        # next to steam_appid.txt.
        os.makedirs(os.path.join(run_dir, "TarnWick_worker_480"), mode=0o700)
        os.chdir(os.path.join(run_dir, "TarnWick_worker_480"))
        stand_in_part(exe, lib, reference, work, env)
        print()
        if os.path.isfile(real):
            run2 = os.path.join(work, "run2")
            os.mkdir(run2, 0o700)
            real_part(exe, real, reference, work, dict(env, XDG_RUNTIME_DIR=run2))
        else:
            print(f"2. real library: skipped, {real} is missing (install it with "
                  "'npm ci --prefix tests/steamworks')")
    finally:
        os.chdir(root)
        shutil.rmtree(work, ignore_errors=True)
    print(f"after: {load()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
