#!/bin/sh
# wine-run.sh PROGRAM [ARGS...]: runs a Windows program under Wine, its output
# passed on through a file. Processes that Wine starts on the way (the
# prefix's services, the desktop window's process) inherit the program's
# output and live on after it; they must not hold the test runner's pipe.
out=$(mktemp)
wine "$@" >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
exit $rc
