#!/usr/bin/python3
"""Long fuzz runs that accumulate: each target runs from its committed corpus and hand seeds,
and what it found is minimised (libFuzzer -set_cover_merge=1) back into
fuzz/corpus/<target>/, keeping only the inputs that add coverage beyond the hand seeds in
fuzz/seeds/<target>/.

    /usr/bin/python3 fuzz/accumulate.py [--build build/fuzz] [--seconds 1800]
        [--runs 10000000] [target ...]
    /usr/bin/python3 fuzz/accumulate.py --minimise-only [target ...]

Targets run one after the other at the lowest priority (nice 19); every run is bounded by
--seconds and --runs, whichever comes first. A crash stops that target's run: the input is kept
in the working folder, printed, and the script exits 1 after the remaining targets. Prints one
Markdown row per target: executions, seconds, coverage (cov, ft) from libFuzzer's final
status line, and the committed corpus's files and bytes.
"""

import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

FUZZ = pathlib.Path(__file__).resolve().parent
TARGETS = ["fuzz_semver_parse", "fuzz_url_parse", "fuzz_url_parse_with_base",
           "fuzz_url_fast_path", "fuzz_domain_to_ascii", "fuzz_navigation_policy",
           "fuzz_bridge_http_request", "fuzz_bridge_message", "fuzz_notify_options",
           "fuzz_url_pattern"]
# A line like "#123456 DONE cov: 812 ft: 3301 corp: 540/28Kb ..." or a pulse/new line.
STATUS = re.compile(r"^#(\d+)\s+\w+\s+cov: (\d+) ft: (\d+)")


def files_in(folder):
    return sorted(p for p in folder.iterdir() if p.is_file()) if folder.is_dir() else []


def run_target(binary, name, seconds, runs, work):
    corpus, seeds = FUZZ / "corpus" / name, FUZZ / "seeds" / name
    found = work / "found"
    found.mkdir(parents=True)
    sources = [str(d) for d in (corpus, seeds) if d.is_dir()]
    log = work / "run.log"
    with open(log, "w") as out:
        # The run's own wall clock bounds it; the extra minute is for the final merge of a slow
        # target's last inputs and its exit, and is never reached by a healthy run. A unit's
        # timeout is a minute: at nice 19 beside builds a 0.3 ms unit once took 11 s.
        result = subprocess.run(
            ["nice", "-n", "19", str(binary), f"-max_total_time={seconds}", f"-runs={runs}",
             "-timeout=60", "-rss_limit_mb=2048", "-print_final_stats=1",
             f"-artifact_prefix={work}/", str(found), *sources],
            stdout=out, stderr=subprocess.STDOUT, timeout=seconds + 60)
    text = log.read_text(errors="replace")
    executions = re.search(r"stat::number_of_executed_units:\s*(\d+)", text)
    elapsed = re.search(r"Done (\d+) runs in (\d+) second", text)
    statuses = [STATUS.match(line) for line in text.splitlines()]
    last = [m for m in statuses if m][-1] if any(statuses) else None
    crashes = [p for p in work.iterdir() if p.name.startswith(("crash-", "leak-", "timeout-", "oom-"))]
    if result.returncode != 0 or crashes:
        print(f"{name}: exit {result.returncode}, kept {[str(p) for p in crashes]}; log {log}",
              file=sys.stderr)
        print(text[-3000:], file=sys.stderr)
        return None

    kept = minimise(binary, name, [found], work)
    return {"executions": int(executions.group(1)) if executions else 0,
            "seconds": int(elapsed.group(2)) if elapsed else seconds,
            "cov": int(last.group(2)) if last else 0, "ft": int(last.group(3)) if last else 0,
            "files": len(kept), "bytes": sum(p.stat().st_size for p in kept)}


def minimise(binary, name, found, work):
    """Rewrites fuzz/corpus/<name>/ as the fewest inputs (a set cover) that reach every edge the
    old corpus and `found` reach beyond the hand seeds. Edges only (-use_counters=0): the hit
    counts' features would keep about four times the files, and a short run finds them again
    from here. Returns the corpus's files."""
    corpus, seeds = FUZZ / "corpus" / name, FUZZ / "seeds" / name
    merged = work / "merged"
    merged.mkdir()
    seed_names = set()
    for seed in files_in(seeds):  # first: their coverage counts as already had
        shutil.copy(seed, merged / seed.name)
        seed_names.add(seed.name)
    subprocess.run(["nice", "-n", "19", str(binary), "-set_cover_merge=1", "-use_counters=0",
                    str(merged), *map(str, found), *([str(corpus)] if corpus.is_dir() else [])],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   timeout=600)
    shutil.rmtree(corpus, ignore_errors=True)
    corpus.mkdir(parents=True)
    for unit in files_in(merged):
        if unit.name not in seed_names:
            shutil.copy(unit, corpus / unit.name)
    return files_in(corpus)


def binary_of(build, name):
    return pathlib.Path(build) / name  # the fuzz preset puts the targets at the top


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(FUZZ.parent / "build/fuzz"))
    parser.add_argument("--seconds", type=int, default=1800)
    parser.add_argument("--runs", type=int, default=10_000_000)
    parser.add_argument("--minimise-only", action="store_true",
                        help="no run: minimise the committed corpora again")
    parser.add_argument("targets", nargs="*", default=TARGETS)
    args = parser.parse_args()
    if args.minimise_only:
        for name in args.targets:
            work = pathlib.Path(tempfile.mkdtemp(prefix=f"{name}-"))
            kept = minimise(binary_of(args.build, name), name, [], work)
            shutil.rmtree(work)
            print(f"{name}: {len(kept)} files, {sum(p.stat().st_size for p in kept):,} bytes")
        return 0
    failed = False
    print("| target | executions | seconds | cov | ft | corpus files | corpus bytes |")
    print("|---|---:|---:|---:|---:|---:|---:|", flush=True)
    for name in args.targets:
        binary = binary_of(args.build, name)
        work = pathlib.Path(tempfile.mkdtemp(prefix=f"{name}-"))
        figures = run_target(binary, name, args.seconds, args.runs, work)
        if figures is None:
            failed = True
            continue
        shutil.rmtree(work)
        print(f"| `{name}` | {figures['executions']:,} | {figures['seconds']:,} | {figures['cov']:,} "
              f"| {figures['ft']:,} | {figures['files']:,} | {figures['bytes']:,} |", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
