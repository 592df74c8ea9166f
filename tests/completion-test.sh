#!/usr/bin/env bash
# The bash completion that `dacctl-sim completion bash` makes (the file the
# package installs), run by bash-completion as bash runs it at a Tab:
#
#   completion-test.sh COMPLETION_FILE PROGRAM_NAME
#
# Each case is a command line with the cursor at its end, and the words
# offered, sorted, in a folder holding a few files to pick from.
set -uo pipefail
completion=$(realpath "${1:?usage: completion-test.sh COMPLETION_FILE PROGRAM}")
program=${2:?usage: completion-test.sh COMPLETION_FILE PROGRAM}
main=/usr/share/bash-completion/bash_completion
[ -r "$main" ] || {
    echo "completion-test: bash-completion is not installed"
    exit 77
}
# shellcheck source=/dev/null
. "$main"
# shellcheck source=/dev/null
. "$completion"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch a.pcap b.csv c.jsonl d.json notes.txt

failed=0
# offers LINE EXPECTED: what a Tab after LINE offers, sorted, one line.
offers() {
    local line=$1 expected=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local function
    function=$(complete -p "$program" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
    "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line' offers '$got', not '$expected'"
        failed=1
    fi
}

# The commands, subcommands, and each one's options.
offers "$program st" "start status stop"
[[ $program == dacctl-sim ]] && own=power-cycle || own=""
offers "$program power" "$own"
offers "$program raw " "in out"
offers "$program raw in --" "--help --index --json --layout --length --request --trace --value --verbose --version"
offers "$program --json setup " "apply diff save show"
offers "$program ramp 0 --b" "--bias --bytes"
offers "$program watch 1 2 --c" "--count"
# Values: files of the endings they take, groups, or nothing to offer.
offers "$program --trace " "a.pcap b.csv c.jsonl"
offers "$program status 0 --layout " "d.json"
offers "$program setup save " "d.json"
offers "$program setup apply --json " "d.json"
offers "$program run " "a.pcap b.csv c.jsonl d.json notes.txt"
offers "$program udev-rule --group roo" "root"
offers "$program setup save --note " ""
offers "$program status --length " ""
offers "$program tick 1" ""
# An option's value is not taken for the command, nor for an argument.
offers "$program --trace x.pcap st" "start status stop"
offers "$program setup --trace x.pcap show " "d.json"
exit $failed
