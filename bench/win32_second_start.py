#!/usr/bin/env python3
"""Second start of the Windows program under wine, side by side with a
trivial Windows program.

A first "Tarn Wick.exe" (a copy with the stand-in WebView2Loader.dll) runs
under Xvfb; then, interleaved, the wall time of
  - a second start (it finds the running instance, hands over, exits 0),
  - the same executable ending at once ("--idle-worker" without its
    arguments: the same image and DLL imports, no hand-over),
  - a trivial mingw-w64 program that returns at once,
each started from Linux through wine with a warm wine server. The second
start minus the bare start of the same executable is what the hand-over
costs; the bare start minus the trivial program is what loading this image
and its system DLLs costs under wine. All figures come from one run, with
the load average before and after. Rounds are bounded by time: 20, or fewer
once TW_BENCH_MINUTES (default 3) have passed (at least 5).

Run it inside a display and a wine environment, as the test suite does:

    TW_WINE_ROOT=$PWD/build/windows/wine-shell xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \\
        bash -c '. scripts/wine-env.sh; tw_wine_start; trap tw_wine_stop EXIT; python3 bench/win32_second_start.py'

It measures the existing windows build ("cmake --build build/windows --target
tarn_wick fake_webview2_loader") and builds only the trivial program.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 20
MIN_ROUNDS = 5
MINUTES = float(os.environ.get("TW_BENCH_MINUTES", "3"))
TRIVIAL_C = "int main(void) { return 0; }\n"


def wine(args, **kw):
    # A start that hangs ends the benchmark instead of stalling it.
    return subprocess.run(["wine", *args], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120, **kw)


def load():
    return "load average " + " ".join(f"{x:.2f}" for x in os.getloadavg())


def timed(args):
    start = time.perf_counter()
    rc = wine(args).returncode
    return (time.perf_counter() - start) * 1000.0, rc


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/windows"
    exe = os.path.join(build, "src", "Tarn Wick.exe")
    loader = os.path.join(build, "tests", "support", "fake_webview2", "loader", "WebView2Loader.dll")
    missing = [p for p in (exe, loader) if not os.path.isfile(p)]
    if missing:
        sys.exit("the build is missing " + ", ".join(missing) + f"; run 'cmake --build {build} "
                 "--target tarn_wick fake_webview2_loader' first")
    print(f"before: {load()} ({os.cpu_count()} processors)")
    work = tempfile.mkdtemp(prefix="tw-second-start-")
    first = None
    try:
        shutil.copy(exe, work)
        shutil.copy(loader, work)
        app = os.path.join(work, "Tarn Wick.exe")
        trivial = os.path.join(work, "trivial.exe")
        with open(os.path.join(work, "trivial.c"), "w") as f:
            f.write(TRIVIAL_C)
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-static", "-o", trivial,
                        os.path.join(work, "trivial.c")], check=True)
        env = dict(os.environ, TW_FAKE_WV2_LOG="Z:" + os.path.join(work, "webview.log"))
        first = subprocess.Popen(["wine", app], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        # Its page loaded: the stand-in browser's log ends with "done". A
        # first start under wine on a busy machine may take minutes.
        deadline = time.time() + 300
        log = os.path.join(work, "webview.log")
        text = ""
        while time.time() < deadline:
            if os.path.exists(log):
                text = open(log, encoding="utf-8", errors="replace").read()
                if "done" in text:
                    break
            if first.poll() is not None:
                sys.exit(f"the first instance ended with {first.returncode}; its browser log:\n{text}")
            time.sleep(0.1)
        else:
            sys.exit(f"the first instance did not come up in 300 s; its browser log:\n{text}")
        wine([trivial])  # warm both programs' files
        second, bare, base = [], [], []
        stop = time.monotonic() + MINUTES * 60
        for r in range(ROUNDS):
            if r >= MIN_ROUNDS and time.monotonic() > stop:
                break
            ms, rc = timed([app])
            if rc != 0:
                sys.exit(f"second start exited {rc}")
            second.append(ms)
            bare.append(timed([app, "--idle-worker"])[0])
            base.append(timed([trivial])[0])
        rows = [("second start of Tarn Wick.exe", second),
                ("Tarn Wick.exe ending at once", bare),
                ("trivial program", base)]
        for name, runs in rows:
            print(f"{name:32} median {statistics.median(runs):7.1f} ms "
                  f"(min {min(runs):.1f}, max {max(runs):.1f}, {len(runs)} runs)")
        m_second, m_bare, m_base = (statistics.median(r) for _, r in rows)
        print(f"hand-over (second start - same image ending at once): {m_second - m_bare:.1f} ms")
        print(f"image and system DLLs under wine (ending at once - trivial): {m_bare - m_base:.1f} ms")
        print(f"ratios: second start / same image ending at once {m_second / m_bare:.2f}x, "
              f"ending at once / trivial {m_bare / m_base:.2f}x; after: {load()}")
    finally:
        if first is not None:
            first.kill()
            first.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
