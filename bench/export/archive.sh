#!/usr/bin/env bash
# The export on an archive of a real archive's size: `put_KORVALIS-cli prepare` beside `cp -r` of
# the same document tree, in turn, in one run, with whole-process figures from GNU time.
#
#   bench/export/archive.sh [BUILD_DIR] [DOCUMENTS] [RUNS] [WORK_DIR] [DOCUMENT_BYTES]
#
# The archive is the demo product database (put_KORVALIS-cli demo) with DOCUMENTS documents
# (default 100000) of DOCUMENT_BYTES each (default 4096): its catalogue keeps Windows folders
# (mapped to the local tree), accented area folders (Contabilità, Èrario_e_tributi), one archive
# whose folder is stored in capitals; then
# one document file in ten is renamed on disk to small letters, so its stored name differs from
# the disk's in letter case. The archive without a protocol column is never read by the export:
# its folder is removed, so that both commands handle the same tree. Each timed command writes
# into a folder of its own (timed.sh), after a sync; outside the timed part nothing is cleaned
# until the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
documents=${2:-100000}
runs=${3:-3}
work=${4:-$(mktemp -d /tmp/putk-export-archive.XXXXXX)}
document_bytes=${5:-4096}
cli=$build/put_KORVALIS-cli
[ -x "$cli" ] || { echo "build put_KORVALIS-cli first ($cli)"; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap 'rm -rf "$work/runs"' EXIT

# A configuration of its own: nothing of the user's settings is read or changed.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME/put_KORVALIS"

if [ ! -f "$work/archive/KORVALIS/Kvsystem.mdb" ]; then
    echo "building the archive: $documents documents in $work/archive"
    "$cli" demo "$work/archive" --documents "$documents" --quiet
    docs=$work/archive/Documenti
    rm -rf "$docs/Contabilità/Libro_giornale"
    # One document in ten (every tenth file in name order) stored in another case than on disk,
    # in the archives whose folders the catalogue keeps as Windows paths (names in a local
    # folder are taken as they are stored).
    find "$docs" -type f -name 'DOC*' ! -path '*/Circolari_interne/*' | LC_ALL=C sort | perl -ne '
        chomp; next unless ++$n % 10 == 0;
        my ($d, $f) = m{^(.*)/([^/]+)$}; rename($_, "$d/" . lc $f) or die "rename $_: $!";
        END { print "$n files, ", int($n / 10), " of them renamed to small letters\n" }'
    # The demo writes documents of a few hundred bytes; an archive's scanned pages average about
    # 4 KB (461 MB for 114 429 documents in one aged archive): each file is filled up to
    # DOCUMENT_BYTES with written (not sparse) bytes.
    find "$docs" -type f | perl -ne '
        chomp; my $want = '"$document_bytes"'; my $size = -s $_;
        next if $size >= $want;
        open(my $f, ">>", $_) or die "open $_: $!"; print $f ("\x5a" x ($want - $size)); close($f) or die "close $_: $!"'
    sync
fi
# The demo keeps its path mappings in the archive's own settings: the timed runs read them.
cp "$work/archive/impostazioni/put_KORVALIS/put_KORVALIS.ini" "$XDG_CONFIG_HOME/put_KORVALIS/"
files=$(find "$work/archive/Documenti" -type f | wc -l)
bytes=$(du -sb "$work/archive/Documenti" | cut -f1)
folders=$(find "$work/archive/Documenti" -type d | wc -l)
echo "document tree: $files files, $bytes bytes, $folders folders"

mkdir -p "$work/runs"
printf 'name\tcommand\twall_s\tuser_s\tsys_s\tmax_rss_kb\texit\n' >"$work/times.tsv"
for i in $(seq 1 "$runs"); do
    for what in prepare copy; do
        # What the last command left for the disk is written out first, outside the timed part:
        # otherwise the export's closing sync would also write back the copy's files.
        sync
        /usr/bin/time -q -f "$what\t$i\t%e\t%U\t%S\t%M\t%x" -a -o "$work/times.tsv" \
            "$here/timed.sh" "$what" "$work" "$cli" >"$work/last-$what.log" 2>&1 || true
    done
done
# Every exported document beside its XML, as many as the copies the last run made.
last=$(ls -d "$work"/runs/prepare.* | tail -n 1)
echo "last export: $(find "$last" -type f -name '*.xml' | wc -l) XML files, $(find "$last" -type f ! -name '*.xml' | wc -l) documents"
tail -n 3 "$work/last-prepare.log"
column -t "$work/times.tsv"
awk -F'\t' 'NR > 1 { w[$1 "," $2] = $3 } END {
    for (k in w) { split(k, p, ","); if (p[1] == "prepare") { r = w[k] / w["copy," p[2]]; printf "run %s: prepare / cp -r = %.2f\n", p[2], r } } }' \
    "$work/times.tsv" | sort
