# Sourced by scripts/test.sh and .ci/run: each phase prints the minutes it took, so that a slow
# phase shows at once.

# minutes_since <an earlier $SECONDS>: the minutes since then, to a tenth.
minutes_since() {
    awk -v s=$((SECONDS - $1)) 'BEGIN { printf "%.1f", s / 60 }'
}

# phase <name> <command...>: runs the command, then prints the minutes it took.
phase() {
    local name=$1 start=$SECONDS
    shift
    echo "=== $name"
    "$@"
    echo "=== $name: $(minutes_since "$start") minutes"
}
