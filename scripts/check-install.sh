#!/usr/bin/env bash
# check-install.sh <install folder>: the installed programs of the build to install
# (PELORIN_TEST_HOOKS=OFF) must honour none of the test build's variables, so none of them may
# even hold one's name: whoever sets a program's environment would otherwise choose the CA it
# trusts, where it connects, how fast its clocks run, where it records its times, when its logs make way, which processes it sees, which programs it shares its camera's locks with, or what sc runs as
# root and where it writes units.
set -euo pipefail
folder=${1:?usage: check-install.sh <install folder>}
variables=(OFKIT_TEST_CA_BUNDLE OFKIT_TEST_CONNECT_TO OFKIT_CLOCK OFKIT_BROWSER OFKIT_TEST_LOG_BYTES
    OFKIT_TEST_TIME_LOG
    WIN32_STANDIN_CLOCK WIN32_STANDIN_PROCESS_SCOPE WIN32_STANDIN_OBJECTS PELORIN_SC_SYSTEMCTL PELORIN_SC_UNIT_DIR)
pattern=$(
    IFS='|'
    echo "${variables[*]}"
)
status=0
for program in Pelorin Pelorinsvc sc; do
    if [ ! -x "$folder/$program" ]; then
        echo "check-install: $folder/$program is missing" >&2
        status=1
        continue
    fi
    found=$(strings -a "$folder/$program" | grep -oE "$pattern" | sort -u | tr '\n' ' ' || true)
    if [ -n "$found" ]; then
        echo "check-install: $folder/$program holds test variables: $found" >&2
        status=1
    fi
done
if [ "$status" = 0 ]; then
    echo "check-install: Pelorin, Pelorinsvc and sc in $folder hold none of the" \
        "${#variables[@]} test variables"
fi
exit "$status"
