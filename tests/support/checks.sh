# Sourced by the shell tests: a line per check, the first failure ends the
# test with a non-zero exit.
#
# check DESCRIPTION COMMAND...: passes when the command succeeds.
pass() { echo "ok   $*"; }
fail() {
    echo "FAIL $*" >&2
    exit 1
}
check() {
    local description=$1
    shift
    if "$@"; then pass "$description"; else fail "$description"; fi
}
