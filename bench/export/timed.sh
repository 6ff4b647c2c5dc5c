#!/usr/bin/env sh
# One timed command of archive.sh, into a new folder of its own under WORK_DIR/runs:
#   timed.sh prepare WORK_DIR CLI   put_KORVALIS-cli prepare of every archive, every date
#   timed.sh copy WORK_DIR          cp -r of the archive's document tree
# HOME and XDG_CONFIG_HOME as archive.sh sets them (the demo's path mappings are kept there).
set -eu
what=$1 work=$2
out=$work/runs/$what.$(date +%s%N)
mkdir -p "$out"
case $what in
prepare)
    printf 'Bench\r\nRoma\r\n%s\r\n%s\r\nlocalhost\r\n/\r\nutente\r\n\r\n' \
        "$work/archive/KORVALIS/Kvsystem.mdb" "$out" >"$XDG_CONFIG_HOME/put_KORVALIS/put_KORVALIS.CFG"
    exec "$3" prepare --quiet --dates 01/01/2000 31/12/2099
    ;;
copy)
    exec cp -r "$work/archive/Documenti" "$out/"
    ;;
esac
echo "timed.sh: prepare or copy" >&2
exit 2
