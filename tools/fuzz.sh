#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (ASan + UBSan) and runs
# them side by side, each for a bounded time, on its committed corpus.
#   tools/fuzz.sh [--seconds N] [TARGET...]     (default 30 s per target)
# TARGET is a file name of fuzz/ without ".cpp" (fuzz_reader, ...).
# New inputs found during a run stay in build-fuzz/; crashes are written to
# build-fuzz/findings/TARGET/ and make the script fail. Exit status 77:
# clang with libFuzzer is missing and cannot be installed (not root).
# The sources are EUC-KR at run time: g++ converts literals itself
# (-fexec-charset), clang cannot, so the sources are converted with iconv
# into the build directory first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
secs=30
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) secs=$2; shift 2 ;;
    --seconds=*) secs=${1#--seconds=}; shift ;;
    [0-9]*) secs=$1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done

if ! command -v clang++ >/dev/null || ! echo 'int main(){}' | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
  else
    echo "fuzz: clang with libFuzzer is missing: sudo apt-get install clang libclang-rt-dev" >&2
    exit 77
  fi
fi

out=$here/build-fuzz  # absolute: the targets change their working directory
rm -rf "$out/src" "$out/fuzz" "$out/obj"
mkdir -p "$out/bin" "$out/obj" "$out/fuzz"
for f in $(cd src && find . -name '*.cpp' -o -name '*.hpp'); do
  mkdir -p "$out/src/$(dirname "$f")"
  iconv -f UTF-8 -t EUC-KR "src/$f" > "$out/src/$f"
done
for f in fuzz/*.cpp fuzz/*.hpp; do [ -e "$f" ] && iconv -f UTF-8 -t EUC-KR "$f" > "$out/$f"; done

if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
common=(-std=c++20 -O1 -g -fno-sanitize-recover=undefined -Wno-invalid-source-encoding -I "$out/src")

# The board's sources once, in parallel; then one link per target.
export out
(cd "$out/src" && find . -name "*.cpp" ! -name main.cpp | sed "s,^\./,,") |
  xargs -P "$(nproc)" -I{} sh -c 'o="$out/obj/$(echo "{}" | tr / _).o"; exec clang++ "$@" -c "$out/src/{}" -o "$o"' _ \
    "${common[@]}" -fsanitize=fuzzer-no-link,address,undefined
pids=()
for t in "${targets[@]}"; do
  clang++ "${common[@]}" -fsanitize=fuzzer,address,undefined "$out/fuzz/$t.cpp" "$out"/obj/*.o -lcrypt -lfcgi \
    -o "$out/bin/$t" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

# Each target in its own process, all at once.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
declare -A pid_of
for t in "${targets[@]}"; do
  corpus="$here/fuzz/corpus/${t#fuzz_}"
  mkdir -p "$corpus" "$out/findings/$t" "$out/new/$t"
  "$out/bin/$t" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/findings/$t/" "$out/new/$t" "$corpus" >"$out/$t.log" 2>&1 &
  pid_of[$t]=$!
done
echo "fuzz: ${#targets[@]} targets, ${secs}s each, side by side"
status=0
for t in "${targets[@]}"; do
  if wait "${pid_of[$t]}"; then
    runs=$(grep -E '^stat::number_of_executed_units' "$out/$t.log" | awk '{print $2}')
    cov=$(grep -E '#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$out/$t.log" | tail -1 | grep -oE 'cov: [0-9]+' || true)
    echo "== $t: ${runs:-?} executions, ${cov:-cov: ?}, no findings"
  else
    echo "== $t: FOUND A FAULT; see $out/$t.log and $out/findings/$t/" >&2
    grep -E 'ERROR|SUMMARY|fuzz check failed|runtime error' "$out/$t.log" | head -5 >&2 || true
    status=1
  fi
done
exit $status
