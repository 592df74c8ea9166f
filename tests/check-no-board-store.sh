#!/bin/sh
# The programs that drive the simulated board reach it only through its
# library (libvelquor-sim, velquor-sim.h): none of them holds code of the
# board store (namespace dacbench::sim::), which the library alone owns, so that one
# copy of the code decides what is done with the board's shared file.
# Usage: check-no-board-store.sh NM FILE...   (paths in full)
set -eu
nm=$1
shift
status=0
for file in "$@"; do
    name=$(basename "$file")
    [ -e "$file" ] || { echo "check-no-board-store: $file is missing"; status=1; continue; }
    found=$("$nm" -C --defined-only "$file" | cut -d' ' -f3- | grep -E '^dacbench::sim::' | head -n 20 || true)
    if [ -n "$found" ]; then
        echo "check-no-board-store: $name holds the simulated board's store:"
        echo "$found"
        status=1
    else
        echo "check-no-board-store: $name: no board store of its own"
    fi
done
exit $status
