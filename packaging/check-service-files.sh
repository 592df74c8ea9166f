#!/bin/sh
# Checks the example service files of a bench PC that serves its board: the
# systemd unit with systemd-analyze verify, its command the build's dacctl and
# its manual page the build's; the Avahi service file as Avahi reads it, an
# instrument's service type on the server's port. Skips (77) without
# systemd-analyze.
# Usage: check-service-files.sh UNIT_IN DACCTL MAN_PAGE AVAHI_SERVICE PYTHON PORT
set -eu
unit_in=$1 dacctl=$2 man_page=$3 avahi=$4 python=$5 port=$6

fail() { echo "check-service-files: $*" >&2; exit 1; }

"$python" - "$avahi" "$port" <<'PY'
import sys
import xml.etree.ElementTree as ET
group = ET.parse(sys.argv[1]).getroot()
service = group.find("service")
assert group.tag == "service-group" and group.findtext("name"), "no service-group name"
assert service.findtext("type") == "_scpi-raw._tcp", service.findtext("type")
assert service.findtext("port") == sys.argv[2], service.findtext("port")
PY

command -v systemd-analyze >/dev/null || { echo "no systemd-analyze: skipped"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/man1"
ln -s "$man_page" "$scratch/man1/dacctl.1.gz"
sed "s#@DACCTL@#$dacctl#" "$unit_in" >"$scratch/dacctl-serve.service"
MANPATH=$scratch systemd-analyze verify "$scratch/dacctl-serve.service" ||
    fail "systemd-analyze verify refuses $unit_in"

# A user made for the service has no home and writes nothing outside its own
# folders: the server's kept setups (*SAV) need the state folder the unit
# gives it, where dacctl looks for it.
if grep -q '^DynamicUser=yes' "$unit_in"; then
    grep -q '^StateDirectory=dacbench$' "$unit_in" ||
        fail "$unit_in: DynamicUser without StateDirectory=dacbench: *SAV has nowhere to write"
    grep -q '^Environment=XDG_STATE_HOME=%S$' "$unit_in" ||
        fail "$unit_in: the state folder is not where dacctl looks (XDG_STATE_HOME=%S)"
fi
