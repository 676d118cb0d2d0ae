#!/usr/bin/env bash
# What each ctest entry costs: wall time and the CPU time of the test and
# every process it waited for (ecusim, pellamor-cli), from wait4's rusage.
# Shows whether the suite is waiting or computing, which decides how many
# tests scripts/test.sh runs at once. Needs a build in build/ (or BUILD=dir).
#   bash bench/measure_tests.sh [PARALLEL]   (default 2: tests run two at a time)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
parallel=${1:-2}
ctest --test-dir "$build" --show-only=json-v1 >"$build/tests.json"
QT_QPA_PLATFORM=offscreen python3 - "$build/tests.json" "$parallel" <<'PY'
import json, os, resource, subprocess, sys, time
from concurrent.futures import ThreadPoolExecutor

tests = json.load(open(sys.argv[1]))["tests"]

def prop(t, name):
    return next((p["value"] for p in t.get("properties", []) if p["name"] == name), None)

def run(t):
    env = dict(os.environ)
    for e in prop(t, "ENVIRONMENT") or []:
        k, v = e.split("=", 1)
        env[k] = v
    start = time.monotonic()
    p = subprocess.Popen(t["command"], cwd=prop(t, "WORKING_DIRECTORY"), env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    return t["name"], time.monotonic() - start, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)

wall = cpu = 0.0
print(f"{'test':34s} {'wall s':>8s} {'CPU s':>7s}  exit")
with ThreadPoolExecutor(int(sys.argv[2])) as pool:
    for name, w, c, code in pool.map(run, tests):
        wall += w
        cpu += c
        print(f"{name:34s} {w:8.2f} {c:7.2f}  {code}", flush=True)
print(f"{len(tests)} tests: {wall:.0f} s of test time, {cpu:.1f} s of CPU ({100 * cpu / wall:.1f} %)")
PY
