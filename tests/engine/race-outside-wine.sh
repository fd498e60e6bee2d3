#!/bin/bash
# A race from outside Wine. While the engine erases a tree of a few hundred files, a Linux
# process swaps the tree's folders and files, the selected folder itself and the folders above
# it for symbolic links into a folder outside the selection (mv, then ln -s), again and again.
# Wine's share modes cannot stop a Linux process, so only a walk that never looks a name up
# again keeps out of the outside folder. After every round:
#  - no outside file may have been overwritten;
#  - the outside folder must be as it was, names included (see NIMBREL_RACE_WINE_WINDOW);
#  - a round that ErasePath reports as erased (0) must have left no original data anywhere in
#    the tree, moved-away parts included.
# Bounded: NIMBREL_RACE_ROUNDS rounds (30) and NIMBREL_RACE_SECONDS seconds (90), whichever
# ends first; the program is told to stop, and is stopped, either way.
#   race-outside-wine.sh <wine-run.sh> <race_eraser.exe>
#
# The outside folder mirrors the tree: the same folders and file names under it, so that
# every link a swap puts in the tree leads to the outside item of the same name. A walk, a
# reopened handle or a rename that went by a name again would reach it. Wine renames and
# deletes an open item through the path it recorded at the open, not through the handle; the
# engine checks that path just before each rename and deletion mark, which leaves only the
# moment between that check and the operation. Outside files overwritten fail the round
# always; outside names renamed or deleted fail it unless NIMBREL_RACE_WINE_WINDOW=report,
# which counts them as that window's and reports them.
set -euo pipefail
source "$(dirname "$0")/../../tools/wine/wine-session.sh"
runner=$1
program=$2
rounds=${NIMBREL_RACE_ROUNDS:-30}
seconds=${NIMBREL_RACE_SECONDS:-90}
wine_own_prefix_start
base=$(mktemp -d /tmp/nimbrel-race.XXXXXX)
outside=$base/outside
program_pid=
cleanup() {
  set +e  # all of it, whatever is already gone, and the run's exit code kept
  touch "$base/stop"
  if [ -n "$program_pid" ]; then
    for _ in $(seq 1 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  rm -rf "$base"
  wine_own_prefix_end
}
trap cleanup EXIT

# Every outside file holds "outside" and its own name: an overwrite, a rename or a deletion
# shows in the fingerprint.
make_outside() {
  rm -rf "$outside"
  mkdir -p "$outside/p1/p2/sel"
  local d f
  for f in $(seq 1 20); do echo "outside t$f" >"$outside/p1/p2/sel/t$f.bin"; done
  for d in $(seq 1 12); do
    mkdir "$outside/p1/p2/sel/d$d"
    for f in $(seq 1 25); do echo "outside d$d f$f" >"$outside/p1/p2/sel/d$d/f$f.bin"; done
  done
}
fingerprint() {
  (cd "$outside" && find . -printf '%y %s %p\n' | sort && find . -type f -exec sha256sum {} + | sort)
}
make_outside
baseline=$(fingerprint)

build_tree() {
  rm -rf "$base/chain"
  local sel=$base/chain/p1/p2/sel d f
  mkdir -p "$sel"
  for f in $(seq 1 20); do printf 'original top %s\n' "$f" >"$sel/t$f.bin"; done
  for d in $(seq 1 12); do
    mkdir "$sel/d$d"
    for f in $(seq 1 25); do printf 'original %s %s %0500d\n' "$d" "$f" 0 >"$sel/d$d/f$f.bin"; done
  done
}

# Swaps one thing at random until the round's result appears: a subfolder (most often), a
# file in one, the selected folder, or a folder above it.
swap_until_done() {
  local round=$1 n=0 target pick
  local sel=$base/chain/p1/p2/sel
  sleep "0.0$((RANDOM % 5))"
  while [ ! -e "$base/result-$round" ]; do
    pick=$((RANDOM % 60))
    case $pick in
      0) target=$base/chain/p1 ;;
      1) target=$base/chain/p1/p2 ;;
      2) target=$sel ;;
      3|4|5|6|7|8|9|10|11|12) target=$sel/d$((RANDOM % 12 + 1))/f$((RANDOM % 25 + 1)).bin ;;
      *) target=$sel/d$((RANDOM % 12 + 1)) ;;
    esac
    # Only what is still reached without a link: never move anything through one. The link
    # leads to the outside item of the same name.
    if [ -e "$target" ] && [ "$(realpath -e "$target" 2>/dev/null)" = "$target" ]; then
      link=$outside/${target#"$base/chain/"}
      mv "$target" "$target.moved-$n" 2>/dev/null && ln -s "$link" "$target" && n=$((n + 1))
    fi
    sleep "0.00$((RANDOM % 10))"
  done
  echo "$n"
}

windows_base=$(winepath -w "$base" 2>/dev/null) || true
[ -n "$windows_base" ] || windows_base="Z:$(echo "$base" | tr / '\\')"
"$runner" "$program" "$windows_base" &
program_pid=$!

failures=0
window_rounds=0
start=$(date +%s)
done_rounds=0
total_swaps=0
for round in $(seq 1 "$rounds"); do
  [ $(( $(date +%s) - start )) -ge "$seconds" ] && break
  build_tree
  touch "$base/ready-$round"
  # Nothing is swapped before the program has looked the selected folder up: a swap above it
  # before then changes what the path selects (the outside folder would be the selection).
  for _ in $(seq 1 600); do
    [ -e "$base/looked-$round" ] || [ -e "$base/result-$round" ] && break
    sleep 0.1
  done
  swaps=$(swap_until_done "$round")
  result=$(cat "$base/result-$round")
  done_rounds=$round
  total_swaps=$((total_swaps + swaps))
  # Overwritten: an outside file that no longer holds its line, whatever its name now.
  overwritten=$(grep -rL '^outside' "$outside" 2>/dev/null | wc -l) || true
  if [ "$overwritten" != 0 ]; then
    echo "FAIL: round $round: $overwritten outside files were overwritten (result $result, $swaps swaps)"
    failures=$((failures + 1))
  elif [ "$(fingerprint)" != "$baseline" ]; then
    changed=$(diff <(echo "$baseline") <(fingerprint) | grep -c '^[<>]') || true
    if [ "${NIMBREL_RACE_WINE_WINDOW:-}" = report ]; then
      echo "round $round: outside names renamed or deleted in Wine's window ($changed lines of the listing differ)"
      window_rounds=$((window_rounds + 1))
    else
      echo "FAIL: round $round: outside names renamed or deleted ($changed lines of the listing differ; result $result, $swaps swaps)"
      failures=$((failures + 1))
    fi
  fi
  # Made afresh when changed, so that each round is judged alone.
  [ "$(fingerprint)" = "$baseline" ] || make_outside
  left=$(grep -rl '^original' "$base/chain" 2>/dev/null | wc -l) || true
  if [ "$result" = 0 ] && [ "$left" != 0 ]; then
    echo "FAIL: round $round: reported erased, but $left files still hold their data"
    failures=$((failures + 1))
  fi
  echo "round $round: result $result, $swaps swaps, $left files with their data left"
done
touch "$base/stop"
echo "race: $done_rounds rounds, $total_swaps swaps, $failures failures, $window_rounds rounds with names changed in Wine's window"
[ "$done_rounds" -gt 0 ] && [ $failures = 0 ]
