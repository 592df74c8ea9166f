#!/usr/bin/env bash
# Checks the Windows installer under wine64, in a wine prefix of its own:
#
#   check-installer.sh SETUP.exe VERSION
#
# For everyone (silent, /S /PATH, as an administrator, which wine's user is):
# the files in Program Files\dacbench, both Start-menu shortcuts, the entry in
# Apps & features, dacctl.exe --version from the install folder and through
# PATH; then the silent uninstall: nothing of the installation is left (the
# same files on drive C: as before it, the registry entries and the PATH
# entry gone) but the user's own settings. For this user alone (/CurrentUser
# /PATH): the user's programs folder and shortcuts, one PATH entry added to
# the user's own after the others and taken out again. A PATH longer than the
# installer can hold whole is left exactly as it was.

# The checks run through eval, so shellcheck sees neither their calls nor
# their variables.
# shellcheck disable=SC2317,SC2034
set -uo pipefail
setup=$(realpath "${1:?usage: check-installer.sh SETUP.exe VERSION}")
version=${2:?usage: check-installer.sh SETUP.exe VERSION}

wine=$(command -v wine64 || command -v /usr/lib/wine/wine64) || {
    echo "check-installer: wine64 is missing"
    exit 77
}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/dacbench-installer.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
unset DISPLAY
cleanup() {
    "$wineserver" -k 2>/dev/null
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w

failed=0
check() {
    if eval "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        failed=1
    fi
}
# run PROGRAM ARGS...: a Windows program, waited for with everything it starts
# (an uninstaller runs a copy of itself and returns at once).
run() {
    "$wine" "$@"
    local status=$?
    "$wineserver" -w
    return $status
}
reg() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
user_path() { reg 'HKCU\Environment' /v Path | sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p'; }
set_user_path() {
    "$wine" reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null
}

for folder in "$WINEPREFIX"/drive_c/users/*; do
    [ "${folder##*/}" != Public ] && user=${folder##*/}
done
drive="$WINEPREFIX/drive_c"
everyone="$drive/Program Files/dacbench"
everyone_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
mine="$drive/users/$user/AppData/Local/Programs/dacbench"
mine_win="C:\\users\\$user\\AppData\\Local\\Programs\\dacbench"
mine_menu="$drive/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\dacbench'
system_environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'

files_on_c() { (cd "$drive" && find . -path ./users/"$user"/Temp -prune -o -print | sort); }
before=$(files_on_c)

echo "== for everyone"
run "$setup" /S /PATH
check "the silent install succeeds" "[ $? = 0 ]"
check "the programs are in Program Files\\dacbench" \
    "[ -f '$everyone/dacctl.exe' ] && [ -f '$everyone/dacbench.exe' ] && [ -f '$everyone/uninstall.exe' ]"
check "both Start-menu shortcuts" \
    "[ -f '$everyone_menu/dacbench.lnk' ] && [ -f '$everyone_menu/dacbench (simulated board).lnk' ]"
check "Apps & features lists it with its version and uninstaller" \
    "reg 'HKLM\\$uninstall_key' | grep -q 'DisplayVersion.*$version' &&
     reg 'HKLM\\$uninstall_key' | grep -q 'UninstallString.*uninstall.exe\" /AllUsers'"
check "dacctl --version from the install folder" \
    "'$wine' 'C:\\Program Files\\dacbench\\dacctl.exe' --version | grep -qF '$version'"
check "dacctl --version through PATH" "'$wine' cmd /c 'dacctl --version' | grep -qF '$version'"

mkdir -p "$drive/users/$user/AppData/Roaming/dacbench"
printf 'usb-id = 1234:5678\r\n' >"$drive/users/$user/AppData/Roaming/dacbench/board.conf"
run "$everyone/uninstall.exe" /S
check "the silent uninstall succeeds" "[ $? = 0 ]"
check "nothing of it is left on drive C: but the user's settings" \
    "diff <(echo \"\$before\") <(files_on_c | grep -v '^./users/$user/AppData/Roaming/dacbench')"
check "the user's settings stay" "[ -f '$drive/users/$user/AppData/Roaming/dacbench/board.conf' ]"
check "Apps & features no longer lists it" "! reg 'HKLM\\$uninstall_key' | grep -q Display"
check "PATH no longer holds it" "! reg '$system_environment' /v Path | grep -qi dacbench"

echo "== for this user alone"
set_user_path 'C:\a;C:\dacbench-other;C:\b'
run "$setup" /S /CurrentUser /PATH
check "the silent install succeeds" "[ $? = 0 ]"
check "the programs are in the user's programs folder" "[ -f '$mine/dacctl.exe' ]"
check "the user's Start-menu shortcuts" "[ -f '$mine_menu/dacbench.lnk' ]"
check "Apps & features lists it for the user" \
    "reg 'HKCU\\$uninstall_key' | grep -q 'UninstallString.*/CurrentUser'"
check "one PATH entry after the user's own" \
    "[ \"\$(user_path)\" = 'C:\\a;C:\\dacbench-other;C:\\b;$mine_win' ]"
run "$mine/uninstall.exe" /S
check "the uninstall takes the folder and shortcuts away" \
    "[ ! -e '$mine' ] && [ ! -e '$mine_menu/dacbench.lnk' ]"
check "the user's PATH is as it was" "[ \"\$(user_path)\" = 'C:\\a;C:\\dacbench-other;C:\\b' ]"

echo "== a PATH longer than the installer holds"
long=$(for i in $(seq 100); do printf 'C:\\tools\\t%03d;' "$i"; done)
set_user_path "$long"
run "$setup" /S /CurrentUser /PATH
check "the install leaves it as it was" "[ \"\$(user_path)\" = '$long' ]"
run "$mine/uninstall.exe" /S
check "the uninstall leaves it as it was" "[ \"\$(user_path)\" = '$long' ]"

exit $failed
