#!/usr/bin/env bash
# Checks the C++ lines changed since the merge base with main (upstream/main,
# else origin/main, else main), committed or not, against .clang-format.
# Only changed lines are checked (a new file whole), so code nobody touched
# never fails it; a fresh clone of main has nothing to check. Exits non-zero
# when a changed line is not formatted; `git clang-format BASE` fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is missing: run scripts/deps.sh" >&2
  exit 1
fi

base=
for ref in upstream/main origin/main main; do
  if git rev-parse -q --verify "${ref}^{commit}" >/dev/null; then
    base=$(git merge-base HEAD "$ref" || true)
    [ -z "$base" ] || break
  fi
done
if [ -z "$base" ]; then
  echo "check-format: no main branch to compare with, nothing to check"
  exit 0
fi

# "FILE START END" for each changed range, new side; with rename detection,
# so that a moved file is checked only where its text changed.
ranges=$(git diff -U0 -M --no-color --no-ext-diff --diff-filter=ACMR "$base" -- \
           '*.cpp' '*.hpp' '*.c' '*.h' |
         awk '/^\+\+\+ b\// { file = substr($0, 7); next }
              /^@@ / { k = split(substr($3, 2), r, ","); n = k > 1 ? r[2] : 1
                       if (n > 0) print file, r[1], r[1] + n - 1 }')

checked=0
bad=()
files=$(awk '{ print $1 }' <<<"$ranges" | sort -u)
for file in $files; do
  [ -f "$file" ] || continue
  lines=()
  while read -r f first last; do
    if [ "$f" = "$file" ]; then lines+=("--lines=${first}:${last}"); fi
  done <<<"$ranges"
  checked=$((checked + 1))
  clang-format --dry-run --Werror "${lines[@]}" "$file" || bad+=("$file")
done

if ((${#bad[@]})); then
  printf 'not formatted: %s\n' "${bad[@]}" >&2
  echo "fix with: git clang-format ${base}" >&2
  exit 1
fi
echo "check-format: ${checked} changed C++ file(s) formatted"
