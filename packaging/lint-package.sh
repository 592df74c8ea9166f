#!/bin/sh
# Builds the Debian package (build-deb.sh) and checks it as a distribution
# would: lintian prints no error and no warning, and every desktop entry and
# every AppStream file in the package passes its validator. lintian's whole
# output is shown, informational tags included.
# Usage: lint-package.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]
set -eu
here=$(dirname "$0")

for cmd in lintian desktop-file-validate appstreamcli dpkg-deb; do
    command -v "$cmd" >/dev/null || { echo "lint-package: $cmd is missing"; exit 77; }
done

deb=$("$here/build-deb.sh" "$@" | tail -n 1)
echo "lint-package: $deb"

status=0
# As root lintian says it would rather not be; nothing else goes to stderr.
report=$(lintian --display-info --fail-on none "$deb" 2>&1 | grep -v 'running with root privileges') || true
echo "== lintian"
echo "${report:-(no tags: no error, warning or informational tag)}"
if echo "$report" | grep -q '^[EW]: '; then
    echo "lint-package: lintian reports errors or warnings"
    status=1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg-deb -x "$deb" "$stage"
for entry in "$stage"/usr/share/applications/*.desktop; do
    echo "== desktop-file-validate ${entry#"$stage"}"
    desktop-file-validate "$entry" || status=1
done
for metainfo in "$stage"/usr/share/metainfo/*.xml; do
    echo "== appstreamcli validate ${metainfo#"$stage"}"
    appstreamcli validate --no-net --pedantic "$metainfo" || status=1
done
exit $status
