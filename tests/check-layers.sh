#!/bin/sh
# The layers, checked in what the build made rather than in what CMake says:
# below the front ends (usb/, the board libraries and what they are built
# from) nothing reaches above device_protocol and platform. Each board
# library defines nothing of the host's request set, the front-end core, the
# transcripts, the command line, the server or the window, and the static
# parts it is built from (usb_settings, usb_boards, boardlib_sim_state,
# device_protocol, platform) need nothing of them either.
# Usage: check-layers.sh NM LIBRARY... -- ARCHIVE...
# (NM: nm, or x86_64-w64-mingw32-nm for the Windows build; paths in full.)
set -eu
nm=$1
shift

# The namespaces and functions above device_protocol and platform.
above='(^|[ :])(front|frontend|transcript|bytetext|dacctl|cli|scpi|rampsketch|sketch|app)::|c6::(Send|Listen|Request|Exchange|Listener)\b'
status=0
libraries=true
for name in "$@"; do
    if [ "$name" = "--" ]; then libraries=false; continue; fi
    file=$name
    name=$(basename "$file")
    [ -e "$file" ] || { echo "check-layers: $file is missing"; status=1; continue; }
    if $libraries; then
        found=$("$nm" -C --defined-only "$file" | grep -E "$above" || true)
        what="defines"
    else
        found=$("$nm" -C --undefined-only "$file" | grep -E "$above" | sort -u || true)
        what="needs"
    fi
    if [ -n "$found" ]; then
        echo "check-layers: $name $what what lies above device_protocol and platform:"
        echo "$found" | head -n 20
        status=1
    else
        echo "check-layers: $name: nothing above device_protocol and platform"
    fi
done
exit $status
