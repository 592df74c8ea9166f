#!/bin/sh
# Installs the build into a scratch folder, as the package does (prefix /usr),
# and checks what lands there: the executables find their board library, the
# udev rule sits in udev's folder with the board's IDs and the seat's access
# tag, the AppStream metadata names the same board, only the two device calls
# are exported, and nothing of the tests is installed.
# Usage: check-install.sh BUILD_DIR RULES_DIR LIBDIR VENDOR PRODUCT
set -eu
build=$1 rules=$2 libdir=$3 vendor=$4 product=$5

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
case $rules in /*) ;; *) rules=/usr/$rules ;; esac

for f in usr/bin/dacbench usr/bin/dacbench-sim usr/bin/dacctl usr/bin/dacctl-sim \
         usr/share/man/man1/dacctl.1.gz usr/share/man/man1/dacctl-sim.1.gz \
         "usr/$libdir/libvelquor.so" "usr/$libdir/libvelquor-sim.so" \
         usr/share/applications/dacbench.desktop usr/share/applications/dacbench-sim.desktop \
         usr/share/icons/hicolor/scalable/apps/dacbench.svg \
         usr/share/metainfo/org.example.dacbench.metainfo.xml \
         usr/share/man/man1/dacbench.1.gz usr/share/man/man1/dacbench-sim.1.gz \
         usr/share/doc/dacbench/copyright usr/share/doc/dacbench/changelog.gz \
         usr/share/doc/dacbench/examples/60-dacbench-plugdev.rules \
         usr/share/doc/dacbench/examples/systemd/dacctl-serve.service \
         usr/share/doc/dacbench/examples/avahi/dacbench-scpi.service \
         "${rules#/}/60-dacbench.rules"; do
    [ -e "$stage/$f" ] || fail "missing /$f"
done

# The command line's completion, under both its names.
for name in dacctl dacctl-sim; do
    [ -n "$(find "$stage" -path "*/bash-completion/completions/$name")" ] ||
        fail "no bash completion for $name"
done

# Nothing of the tests or benchmarks.
extra=$(find "$stage" -name '*recording*' -o -name '*_test' -o -name 'bench*' -o -name '*.a')
[ -z "$extra" ] || fail "installed but test-only: $extra"

# Each executable finds its board library in the installed lib folder.
for exe in dacbench:libvelquor.so dacbench-sim:libvelquor-sim.so \
           dacctl:libvelquor.so dacctl-sim:libvelquor-sim.so; do
    bin=${exe%%:*} lib=${exe#*:}
    ldd "$stage/usr/bin/$bin" | grep -q "$lib => $stage/usr/bin/../$libdir/$lib" ||
        fail "$bin does not find $lib next door: $(ldd "$stage/usr/bin/$bin" | grep velquor)"
done

# Each board library exports its two calls and nothing else (the simulated
# board's also its own calls of velquor-sim.h), and holds nothing of the
# host's request set (it links only the shared protocol part).
two="GenericVendorRead GenericVendorWrite "
sim="VelquorSimFile VelquorSimLock VelquorSimName VelquorSimPowerCycle VelquorSimSelector "
for lib in libvelquor.so:"$two" libvelquor-sim.so:"$two$sim"; do
    exports=${lib#*:} lib=${lib%%:*}
    so="$stage/usr/$libdir/$lib"
    symbols=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
    [ "$symbols" = "$exports" ] || fail "$lib exports: $symbols"
    host=$(nm -C "$so" 2>/dev/null | grep -E 'c6::(Send|Request|Listen)\b|(^| )(front|frontend|transcript)::' || true)
    [ -z "$host" ] || fail "$lib holds host request functions: $host"
done

# The rule: this build's IDs, access for the seat's user, never for everyone.
rule="$stage${rules}/60-dacbench.rules"
grep -q "ATTR{idVendor}==\"$vendor\", ATTR{idProduct}==\"$product\", TAG+=\"uaccess\"" "$rule" ||
    fail "the rule does not tag $vendor:$product for uaccess"
if grep -v '^#' "$rule" | grep -q 'MODE="0*666"'; then fail "the rule makes the board world-writable"; fi

# Software centres offer the package for this build's board: the modalias has
# its IDs, hexadecimal in upper case as the kernel writes them.
modalias="usb:v$(echo "$vendor" | tr a-f A-F)p$(echo "$product" | tr a-f A-F)d*"
grep -qF "<modalias>$modalias</modalias>" "$stage/usr/share/metainfo/org.example.dacbench.metainfo.xml" ||
    fail "the AppStream metadata does not provide $modalias"

echo "check-install: all in place"
