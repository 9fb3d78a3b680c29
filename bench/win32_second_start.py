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
and its system DLLs costs under wine. All figures come from one run.

Run it inside a display and a wine environment, as the test suite does:

    TW_WINE_ROOT=build/windows/wine-shell xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \\
        bash -c '. scripts/wine-env.sh; tw_wine_start; python3 bench/win32_second_start.py'
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 20
TRIVIAL_C = "int main(void) { return 0; }\n"


def wine(args, **kw):
    return subprocess.run(["wine", *args], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, **kw)


def timed(args):
    start = time.perf_counter()
    rc = wine(args).returncode
    return (time.perf_counter() - start) * 1000.0, rc


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/windows"
    exe = os.path.join(build, "src", "Tarn Wick.exe")
    loader = os.path.join(build, "tests", "support", "fake_webview2", "loader", "WebView2Loader.dll")
    work = tempfile.mkdtemp(prefix="tw-second-start-")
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
        deadline = time.time() + 60
        log = os.path.join(work, "webview.log")
        while time.time() < deadline:
            if os.path.exists(log) and "done" in open(log, encoding="utf-8").read():
                break
            time.sleep(0.1)
        else:
            sys.exit("the first instance did not come up")
        wine([trivial])  # warm both programs' files
        second, bare, base = [], [], []
        for _ in range(ROUNDS):
            ms, rc = timed([app])
            if rc != 0:
                sys.exit(f"second start exited {rc}")
            second.append(ms)
            bare.append(timed([app, "--idle-worker"])[0])
            base.append(timed([trivial])[0])
        first.kill()
        first.wait()
        rows = [("second start of Tarn Wick.exe", second),
                ("Tarn Wick.exe ending at once", bare),
                ("trivial program", base)]
        for name, runs in rows:
            print(f"{name:32} median {statistics.median(runs):7.1f} ms "
                  f"(min {min(runs):.1f}, max {max(runs):.1f}, {ROUNDS} runs)")
        m_second, m_bare, m_base = (statistics.median(r) for _, r in rows)
        print(f"hand-over (second start - same image ending at once): {m_second - m_bare:.1f} ms")
        print(f"image and system DLLs under wine (ending at once - trivial): {m_bare - m_base:.1f} ms")
        print(f"ratios: second start / same image ending at once {m_second / m_bare:.2f}x, "
              f"ending at once / trivial {m_bare / m_base:.2f}x; "
              f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
