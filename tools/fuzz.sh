#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (ASan + UBSan) and runs
# each for a bounded time on its committed corpus.
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# The sources are EUC-KR at run time: g++ converts literals itself
# (-fexec-charset), clang cannot, so the sources are converted with iconv
# into the build directory first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
secs=${1:-30}
shift || true

if ! command -v clang++ >/dev/null || ! echo 'int main(){}' | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
  else
    echo "fuzz: clang with libFuzzer is missing: sudo apt-get install clang libclang-rt-dev" >&2
    exit 1
  fi
fi

out=build-fuzz
rm -rf "$out/src" "$out/fuzz"
mkdir -p "$out/bin"
for f in $(cd src && find . -name '*.cpp' -o -name '*.hpp'); do
  mkdir -p "$out/src/$(dirname "$f")"
  iconv -f UTF-8 -t EUC-KR "src/$f" > "$out/src/$f"
done
mkdir -p "$out/fuzz"
for f in fuzz/*.cpp; do iconv -f UTF-8 -t EUC-KR "$f" > "$out/$f"; done

lib_srcs=$(find "$out/src" -name '*.cpp' ! -name main.cpp)
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Wno-invalid-source-encoding -I "$out/src")
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
for t in "${targets[@]}"; do
  clang++ "${flags[@]}" "$out/fuzz/$t.cpp" $lib_srcs -lcrypt -o "$out/bin/$t" &
done
wait

status=0
for t in "${targets[@]}"; do
  corpus="fuzz/corpus/${t#fuzz_}"
  mkdir -p "$corpus" "$out/findings/$t"
  work=$(mktemp -d)
  echo "== $t: ${secs}s"
  if ! "$out/bin/$t" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$out/findings/$t/" "$work" "$corpus" 2>"$out/$t.log"; then
    echo "fuzz: $t found a fault; see $out/$t.log and $out/findings/$t/" >&2
    tail -40 "$out/$t.log" >&2
    status=1
  fi
  grep -E '^#[0-9]+.*(DONE|pulse)' "$out/$t.log" | tail -1 || true
  rm -rf "$work"
done
exit $status
