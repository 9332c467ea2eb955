# Sourced by shell tests: `expect WHAT EXPECTED ACTUAL` counts a mismatch in `failures` and
# prints both texts; a test ends with `exit $((failures > 0))`.
failures=0

expect() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" != "$actual" ]; then
        printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$what" "$expected" "$actual" >&2
        failures=$((failures + 1))
    fi
}
