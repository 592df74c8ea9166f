#!/usr/bin/env bash
# Every DLL that a program or library in the Windows zip imports is either in
# the zip beside it or one that every Windows has (a system DLL): a user who
# unpacks the zip needs nothing else. With the window, dacbench.exe and
# dacbench-sim.exe must be there.
#
#   imports-test.sh ZIP OBJDUMP [PROGRAM.exe...]
#
# The PROGRAMs named must be in the zip.
set -uo pipefail
zip=${1:?usage: imports-test.sh ZIP OBJDUMP [PROGRAM.exe...]}
objdump=${2:?usage: imports-test.sh ZIP OBJDUMP [PROGRAM.exe...]}
shift 2

# Windows' own DLLs (and API sets, which Windows maps to its own DLLs), lower
# case: what a program of this tree and the Qt linked into the window may
# import. One that is not listed here fails the test until someone has
# checked that every Windows 10 and 11 has it.
system_dlls=" api-ms-win-core-synch-l1-2-0.dll api-ms-win-core-winrt-l1-1-0.dll
 api-ms-win-core-winrt-string-l1-1-0.dll advapi32.dll authz.dll bcrypt.dll cfgmgr32.dll comctl32.dll comdlg32.dll
 crypt32.dll d3d11.dll d3d9.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll
 iphlpapi.dll kernel32.dll msvcrt.dll mswsock.dll netapi32.dll ntdll.dll ole32.dll
 oleaut32.dll rpcrt4.dll secur32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll
 user32.dll userenv.dll uxtheme.dll version.dll winmm.dll winspool.drv winusb.dll
 ws2_32.dll wtsapi32.dll "

work=$(mktemp -d "${TMPDIR:-/tmp}/dacbench-imports.XXXXXX")
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work" || {
    echo "FAILED: $zip does not unpack"
    exit 1
}

failed=0
for program in "$@"; do
    if [ -z "$(find "$work" -iname "$program")" ]; then
        echo "FAILED: $program is not in the zip"
        failed=1
    fi
done

# One space between names, and around them.
read -r -d '' -a names <<<"$system_dlls"
system_dlls=" ${names[*]} "
# The zip's own DLLs, lower case.
shipped=" $(find "$work" -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]' | tr '\n' ' ') "
checked=0
while IFS= read -r -d '' binary; do
    checked=$((checked + 1))
    imports=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
    name=${binary#"$work"/}
    while IFS= read -r dll; do
        [ -n "$dll" ] || continue
        lower=$(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]')
        case "$shipped$system_dlls" in
        *" $lower "*) echo "ok: $name imports $dll" ;;
        *)
            echo "FAILED: $name imports $dll, which is neither in the zip nor a Windows system DLL"
            failed=1
            ;;
        esac
    done <<<"$imports"
done < <(find "$work" \( -iname '*.exe' -o -iname '*.dll' \) -print0)

if [ "$checked" = 0 ]; then
    echo "FAILED: the zip holds no program"
    failed=1
fi
exit $failed
