#!/usr/bin/env bash
# The unit tests built with AddressSanitizer + UndefinedBehaviorSanitizer
# (LeakSanitizer included), then every fuzzer for a fixed time from its seed
# corpus and dictionary in tests/fuzz/. Any finding fails the run; a
# fuzzer's finding is kept under build-sanitize/findings/.
set -uo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=12
# The port of this clone's build (build/), so that clones side by side keep
# apart; the sanitizer build's own when there is no build/ yet.
. scripts/fixture-port.sh
PORT=$(fixture_port build build-sanitize) || exit 1

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is missing: run scripts/deps.sh" >&2
  exit 1
fi
# -O1 and line tables only: what the sanitizers need for readable reports,
# at a fraction of the compile time of full debug information.
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DVELTORA_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DVELTORA_SERVICE_ORIGIN="http://127.0.0.1:${PORT}" -DVELTORA_FIXTURE_PORT="${PORT}" \
  >/dev/null || exit 1
cmake --build build-sanitize --parallel || exit 1

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
(cd build-sanitize && ctest -L unit --output-on-failure --timeout 300) || failed+=("unit tests")

findings=build-sanitize/findings
rm -rf "$findings"
mkdir -p "$findings"
for fuzzer in build-sanitize/fuzz/*_fuzz; do
  name=$(basename "$fuzzer" _fuzz)
  corpus=$(mktemp -d)
  echo "fuzzing ${name} for ${FUZZ_SECONDS} s"
  if ! "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -dict="tests/fuzz/${name}.dict" \
      -artifact_prefix="${findings}/${name}-" "$corpus" "tests/fuzz/corpus/${name}" \
      >"${findings}/${name}.log" 2>&1; then
    tail -n 40 "${findings}/${name}.log"
    failed+=("fuzzer ${name}")
  else
    grep -E '^stat::number_of_executed_units' "${findings}/${name}.log" || true
  fi
  rm -rf "$corpus"
done

if ((${#failed[@]})); then
  printf 'FAILED (sanitizers): %s\n' "${failed[@]}"
  exit 1
fi
echo "sanitizer build and fuzzers: no finding"
