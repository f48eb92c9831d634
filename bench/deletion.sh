#!/bin/sh
# Benchmark of the "__kvn_windel" mode on a deletion list of 10,000 files in
# 100 folders (the folders listed after the files, as the Java side writes
# them), run under Wine, against the native reference on the same machine:
# the same unlink and rmdir calls, one per listed entry, from Python. An
# empty list's run is timed too, so that Wine's start-up shows apart from the
# per-entry work. The mode's waits and passes are its own: nothing resists
# here, so one pass deletes everything and no pause is taken. Best of a few
# rounds.
#
#   sh bench/deletion.sh   (KVN_BENCH_FILES, KVN_BENCH_ROUNDS, KVN_BENCH_BUILD to change)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KVN_BENCH_BUILD:-$root/build/bench}
files=${KVN_BENCH_FILES:-10000}
rounds=${KVN_BENCH_ROUNDS:-3}
work="$build/deletion"
. "$root/bench/common.sh"

bench_build kvnlauncher
bench_wine_prefix
launcher="$build/win/kvnlauncher.exe"
mkdir -p "$work"

folders=100
per_folder=$(((files + folders - 1) / folders))
tree="$work/tree"
windows() { echo "Z:$1" | sed 's|/|\\|g'; }

# make_tree: the folders and files, and the list naming them in UTF-16LE.
make_tree() {
  rm -rf "$tree"
  python3 - "$tree" "$folders" "$per_folder" "$files" "$(windows "$tree")" "$work/list.txt" "$work/paths.txt" <<'EOF'
import os, sys
tree, folders, per_folder, files, win_tree, list_path, paths_path = sys.argv[1:]
folders, per_folder, files = int(folders), int(per_folder), int(files)
lines = ["kvn_bench_no_one_holds_this", "plain_deletion", "EOSMARKER", "EOSMARKER"]
native_files, native_dirs, listed_dirs = [], [], []
made = 0
for d in range(folders):
    folder = os.path.join(tree, "d%03d" % d)
    os.makedirs(folder)
    native_dirs.append(folder)
    listed_dirs.append("%s\\d%03d" % (win_tree, d))
    for f in range(per_folder):
        if made == files:
            break
        name = "file%05d.txt" % made
        with open(os.path.join(folder, name), "w") as out:
            out.write("entry %d\n" % made)
        native_files.append(os.path.join(folder, name))
        lines.append("%s\\d%03d\\%s" % (win_tree, d, name))
        made += 1
lines.append("")
lines.extend(listed_dirs)
lines.append(win_tree)
native_dirs.append(tree)
with open(list_path, "wb") as out:
    out.write("".join(line + "\r\n" for line in lines).encode("utf-16-le"))
with open(paths_path, "w") as out:
    out.write("\n".join(native_files + [""] + native_dirs) + "\n")
EOF
}

# windel LIST: one run of the mode; sets start and end.
windel() {
  start=$(now)
  "$WINE64" "$launcher" __kvn_windel "$(windows "$1")" </dev/null >/dev/null 2>&1
  end=$(now)
}

echo "== $files files in $folders folders"
empty_best=""
launcher_best=""
native_best=""
r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  : > "$work/empty.txt"
  windel "$work/empty.txt"
  empty_best=$(best "$empty_best" "$(calc "$end - $start")")

  make_tree
  sync
  windel "$work/list.txt"
  if [ -e "$tree" ] || [ -e "$work/list.txt" ]; then
    echo "round $r: the mode left $(find "$tree" 2>/dev/null | wc -l) entries of the tree or its list behind" >&2
    exit 1
  fi
  launched=$(calc "$end - $start")
  launcher_best=$(best "$launcher_best" "$launched")

  make_tree
  sync
  t=$(python3 - "$work/paths.txt" <<'EOF'
import os, sys, time
files, dirs = open(sys.argv[1]).read().split("\n\n")
start = time.perf_counter()
for path in files.split("\n"):
    os.unlink(path)
for path in dirs.split("\n"):
    if path:
        os.rmdir(path)
print("%.3f" % (time.perf_counter() - start))
EOF
)
  native_best=$(best "$native_best" "$t")
  echo "round $r: launcher $launched s, native $t s"
done

per_entry=$(calc "($launcher_best - $empty_best) / $files * 1000000")
printf '\nnative reference (unlink and rmdir):      %.3f s\n' "$native_best"
printf 'launcher, empty list (Wine start-up):     %.3f s\n' "$empty_best"
printf 'launcher, %d entries:                  %.3f s (%.0f us per entry beyond start-up)\n' \
  "$files" "$launcher_best" "$per_entry"
printf 'ratio launcher / native (without start-up): %.2f\n' "$(calc "($launcher_best - $empty_best) / $native_best")"
