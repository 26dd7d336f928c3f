#!/usr/bin/env bash
# Runs the tests of one build folder: under a virtual display when none is set, each
# failed test once more, then names the tests that passed only on their second run, so
# a flaky test stays visible while the retry keeps one bad moment from failing a run.
# Usage: run-ctest.sh BUILD_DIR [more ctest arguments]
set -euo pipefail

build_dir=$1
shift

with_display=()
[ -n "${DISPLAY:-}" ] || with_display=(xvfb-run -a)

log=$(mktemp)
trap 'rm -f "$log"' EXIT

status=0
"${with_display[@]}" ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" \
    --repeat until-pass:2 --no-tests=error "$@" 2>&1 | tee "$log" || status=$?

# A failed run's result line ends in ***Failed, ***Timeout, ***Exception and the like;
# skipped and not-run tests are marked alike but are not run again.
retried=$(grep -E 'Test +#[0-9]+: [^ ]+ \.*\*\*\*' "$log" | grep -vE '\*\*\*(Skipped|Not Run)' |
    sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u || true)
failed=$(sed -n '/The following tests FAILED/,$p' "$log" | sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) .*/\1/p' | sort -u || true)
second_run=$(comm -23 <(printf '%s\n' "$retried" | sed '/^$/d') <(printf '%s\n' "$failed" | sed '/^$/d'))

# ctest shows no output of a skipped test: each reason (the line after GoogleTest's
# "Skipped") is printed with the number of tests it skipped.
reasons=$(grep -hA1 -E ':[0-9]+: Skipped$' "$build_dir/Testing/Temporary/LastTest.log" 2>/dev/null |
    grep -vE ':[0-9]+: Skipped$|^--$' | sort | uniq -c || true)
if [ -n "$reasons" ]; then
    echo "Why tests were skipped (how many):"
    printf '%s\n' "$reasons"
fi

if [ -n "$second_run" ]; then
    echo "Passed only on their second run:"
    printf '    %s\n' $second_run
fi
exit "$status"
