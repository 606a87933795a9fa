# median_min_max.awk: the median, smallest and largest value of each key
# over the runs of a benchmark.
#   in:  "KEY VALUE" lines, one per run and figure, in any order
#   out: "KEY MEDIAN MIN MAX RUNS" per key, in the order the keys first came;
#        the median of an even count is the mean of the middle two
# A value that is not a number ends the program with status 1.
function number(text) {
    return text ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/
}

NF == 0 { next }
NF != 2 || !number($2) {
    printf "median_min_max: line %d is not \"KEY NUMBER\": %s\n", NR, $0 > "/dev/stderr"
    failed = 1
    exit 1
}
{
    if (!($1 in runs))
        order[++keys] = $1
    value[$1, ++runs[$1]] = $2 + 0
}

END {
    if (failed)
        exit 1
    for (k = 1; k <= keys; ++k) {
        key = order[k]
        n = runs[key]
        # Insertion sort: a handful of runs.
        for (i = 1; i <= n; ++i) {
            v = value[key, i]
            for (j = i - 1; j >= 1 && sorted[j] > v; --j)
                sorted[j + 1] = sorted[j]
            sorted[j + 1] = v
        }
        median = n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
        printf "%s %.10g %.10g %.10g %d\n", key, median, sorted[1], sorted[n], n
    }
}
