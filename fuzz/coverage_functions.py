"""Summarises llvm-cov's JSON export (stdin) for the functions of the files
named on the command line: how often each ran, how many of its code regions
ran, and the lines of those that did not. Used by fuzz/coverage.sh."""
import json
import subprocess
import sys

wanted = sys.argv[1:]
data = json.load(sys.stdin)["data"][0]
rows = []
for fn in data["functions"]:
    files = fn["filenames"]
    # Region fields: line, column, end line, end column, count, file id,
    # expanded file id, kind (0: code).
    own = [r for r in fn["regions"] if r[7] == 0 and any("/" + w in files[r[5]] for w in wanted)]
    if not own:
        continue
    missed = sorted({r[0] for r in own if r[4] == 0})
    covered = sum(1 for r in own if r[4] > 0)
    where = "/".join(files[own[0][5]].rsplit("/", 2)[-2:])
    rows.append((fn["name"], fn["count"], covered, len(own), missed, where, own[0][0]))

names = subprocess.run(["c++filt"], input="\n".join(r[0].split(":", 1)[-1] for r in rows),
                       capture_output=True, text=True, check=True).stdout.splitlines()
print(f"{'runs':>12} {'regions':>9}  function (file; lines of regions never run)")
for (raw, count, covered, total, missed, where, line), name in sorted(
        zip(rows, names), key=lambda x: (x[0][5], x[0][6])):
    name = name.replace("(anonymous namespace)::", "").replace("bwts::", "")
    if len(name) > 110:
        name = name[:107] + "..."
    note = f"; not run: {', '.join(map(str, missed[:12]))}" if missed else ""
    print(f"{count:>12} {covered:>4}/{total:<4}  {name} ({where}:{line}{note})")
