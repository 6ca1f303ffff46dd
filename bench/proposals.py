"""Measures the changes proposed outside the benchmarks' own files, each
applied to a copy of the committed tree (never to the working tree):

  idle-wait.patch    the main loop's idle wait of 10 ms made 25 ms

(The driver's memcpy read and the row call were measured here too and are
now part of the program.)

Every variant is built in release (and with --tests also in the dev preset,
whose tests it then runs); the frame rates of all of them and of the bare
reader are measured in one run, round after round, as are the in-process
Raw figures and the idle figures of the baseline and the longer wait.

    python3 bench/proposals.py --build build/release [--tests]"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "e2e"))

import frame_stream  # noqa: E402
import idle  # noqa: E402
import procs  # noqa: E402
import stream_fps  # noqa: E402
from script_server import ScriptServer, frame_bytes, stream_for  # noqa: E402

VARIANTS = {
    "idle25": ["idle-wait.patch"],
}


def run(argv, cwd):
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def make_variant(name, patches, work, jobs, tests):
    tree = os.path.join(work, name)
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    archive = subprocess.run(["git", "archive", "HEAD"], cwd=ROOT, check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
    # A repository of its own: inside the worktree, git apply would skip
    # every path outside the folder it runs in, without a word.
    run(["git", "init", "-q"], tree)
    run(["git", "add", "-A"], tree)
    run(["git", "-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-q",
         "-m", "committed tree"], tree)
    for patch in patches:
        run(["git", "apply", "--whitespace=nowarn", os.path.join(HERE, "proposals", patch)], tree)
    changed = subprocess.run(["git", "status", "--porcelain"], cwd=tree, check=True,
                             capture_output=True, text=True).stdout
    if not changed.strip():
        raise RuntimeError("the patches of %s changed nothing" % name)
    run(["cmake", "--preset", "release"], tree)
    run(["cmake", "--build", "--preset", "release", "-j", str(jobs), "--target", "kestrel",
         "decode_bench"], tree)
    passed = None
    if tests:
        run(["cmake", "--preset", "dev"], tree)
        run(["cmake", "--build", "--preset", "dev", "-j", str(jobs)], tree)
        result = subprocess.run(["ctest", "--preset", "dev", "-j", str(jobs)], cwd=tree,
                                capture_output=True, text=True)
        passed = [line for line in result.stdout.splitlines() if "tests passed" in line]
        passed = (result.returncode == 0, passed[0] if passed else result.stdout[-500:])
    return os.path.join(tree, "build", "release"), passed


def fps(binary, frame, seconds):
    server = ScriptServer(stream_for(frame, seconds))
    viewer = procs.Kestrel(server.port, binary=binary)
    server.join(seconds + 60)
    viewer.wait_exit(30)
    viewer.end()
    if server.error or server.ended is None:
        raise RuntimeError("stream run of %s failed: %r" % (binary, server.error))
    return server.rate()


def raw_over_copy(decode_bench, repetitions=5):
    out = subprocess.run(
        [decode_bench, "--benchmark_format=json", "--benchmark_filter=(copy|update)/raw/640x480",
         "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true",
         "--benchmark_min_time=0.1", "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True).stdout
    t = {b["run_name"]: b["real_time"] for b in json.loads(out)["benchmarks"]
         if b.get("aggregate_name") == "median"}
    return t["copy/raw/640x480"] / t["update/raw/640x480"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--tests", action="store_true", help="also run each variant's tests")
    args = parser.parse_args()
    jobs = int(os.environ.get("KESTREL_JOBS", "8"))
    work = os.path.join(ROOT, "build", "proposals")
    baseline = os.path.abspath(args.build)
    builds = {"baseline": baseline}
    tests = {}
    for name, patches in VARIANTS.items():
        print("building %s ..." % name, file=sys.stderr)
        builds[name], tests[name] = make_variant(name, patches, work, jobs, args.tests)

    names = ["baseline"] + list(VARIANTS)
    frame, pixels = frame_bytes()
    results = {"tests": tests}
    try:
        # Every variant must still draw the frames it was sent.
        for name in names:
            snapshot = os.path.join(work, "%s.png" % name)
            server = ScriptServer(stream_for(frame, 0.5))
            viewer = procs.Kestrel(server.port, binary=os.path.join(builds[name], "app", "kestrel"),
                                   snapshot=snapshot)
            server.join(60)
            viewer.wait_exit(30)
            viewer.end()
            if not stream_fps.picture_is_right(snapshot, pixels):
                raise RuntimeError(name + " draws a different picture")
        rates = {name: [] for name in names + ["bare_reader"]}
        for _ in range(args.rounds):
            for name in names:
                rates[name].append(fps(os.path.join(builds[name], "app", "kestrel"), frame,
                                       args.seconds))
            rates["bare_reader"].append(frame_stream.run_bare(args.seconds, baseline)[0])
        med = {name: statistics.median(r) for name, r in rates.items()}
        results["fps"] = {name: [round(r, 1) for r in rs] for name, rs in rates.items()}
        results["in_process_raw_over_copy"] = {
            name: raw_over_copy(os.path.join(builds[name], "bench", "decode_bench"))
            for name in names}
        idles = {name: [] for name in names}
        for _ in range(2):
            for name in idles:
                idles[name].append(idle.measure(window=4.0, windows=2, keys=10,
                                                binary=os.path.join(builds[name], "app",
                                                                    "kestrel")))
        results["idle"] = idles
    finally:
        procs.stop_all()

    rows = [("variant", "fps / baseline", "fps / bare reader", "tests")]
    for name in names:
        t = tests.get(name)
        rows.append((name, "%.3f" % (med[name] / med["baseline"]),
                     "%.4f" % (med[name] / med["bare_reader"]),
                     "" if t is None else ("pass: " if t[0] else "FAIL: ") + t[1]))
    print("\n".join("  ".join(c.ljust(w) for c, w in zip(r, (12, 16, 19, 0))) for r in rows))
    ipr = results["in_process_raw_over_copy"]
    print("\nin process, Raw 640x480 update / memcpy: " +
          ", ".join("%s %.4f" % (name, ipr[name]) for name in names))
    for name, runs in results["idle"].items():
        print("idle %-9s CPU share %s  requests/s %s  key max ms %s" % (
            name, " ".join("%.4f" % r["cpu_fraction_of_core"] for r in runs),
            " ".join("%.1f" % r["requests_per_s"] for r in runs),
            " ".join("%.2f" % r["key_latency_ms"]["max"] for r in runs)))
    path = os.path.join(work, "results.json")
    with open(path, "w") as f:
        json.dump(results, f, indent=1)
    print("\nall figures as JSON: " + path)


if __name__ == "__main__":
    main()
