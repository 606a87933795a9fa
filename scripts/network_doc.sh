#!/bin/bash
# network_doc.sh DOC LABEL NOTE FIGURES: puts FIGURES (markdown) into DOC as
# the section "Figures: LABEL", NOTE under its heading, in place of that
# section when DOC has it and at its end otherwise. The other sections stay
# as they are, so a run of today's receiver and one of tomorrow's stand side
# by side.
set -euo pipefail
doc=$1 label=$2 note=$3 figures=$4
begin="<!-- figures: $label -->"
end="<!-- end of figures: $label -->"
section=$(mktemp)
trap 'rm -f "$section"' EXIT
{
    echo "$begin"
    echo "## Figures: $label"
    echo
    if [ -n "$note" ]; then
        echo "$note"
        echo
    fi
    cat "$figures"
    echo "$end"
} >"$section"
touch "$doc"
awk -v begin="$begin" -v end="$end" -v section="$section" '
    function put(    line) {
        while ((getline line < section) > 0)
            print line
        done = 1
    }
    $0 == begin { skipping = 1; put(); next }
    skipping { if ($0 == end) skipping = 0; next }
    { print }
    END {
        if (!done) {
            print ""
            put()
        }
    }' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
