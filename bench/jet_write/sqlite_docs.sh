#!/usr/bin/env bash
# The yardstick for durable single-row inserts: the rows insert_docs adds (same columns, a primary
# key, the same two indexes), each its own transaction, in SQLite with a rollback journal
# (journal_mode=DELETE) and synchronous=FULL, as the engine's journal is: a journal written and
# synced, the database written and synced, the journal removed.
#   bench/jet_write/sqlite_docs.sh FILE ROWS [BATCH]
# BATCH rows per transaction (insert_docs FILE ROWS BATCH does the same); without it one a row.
# Needs the sqlite3 command-line program (Debian package sqlite3). The SQL is written first, beside
# FILE, and not timed when the script is run as `sqlite_docs.sh --sql FILE ROWS` once and then
# `sqlite3 FILE < FILE.sql` is timed.
set -euo pipefail
sqlonly=0
if [ "${1:-}" = "--sql" ]; then sqlonly=1; shift; fi
file=$1
rows=$2
batch=${3:-1}
awk -v n="$rows" -v b="$batch" 'BEGIN {
  print "PRAGMA journal_mode=DELETE;"
  print "PRAGMA synchronous=FULL;"
  print "CREATE TABLE DOCUMENTI (SYS_RECORD INTEGER PRIMARY KEY, SYS_FILENAME TEXT, TITOLO TEXT, SYS_DATA REAL,"
  print "  num_attiva INTEGER, num_registro INTEGER, num_prot INTEGER, NOTE TEXT);"
  print "CREATE INDEX SYS_FILENAME ON DOCUMENTI (SYS_FILENAME);"
  print "CREATE INDEX SYS_DATA ON DOCUMENTI (SYS_DATA);"
  for (i = 0; i < n; i++) {
    if (b > 1 && i % b == 0) print "BEGIN;"
    note = (i % 3) ? "'\''Nota breve " i "'\''" : "NULL"
    printf "INSERT INTO DOCUMENTI (SYS_FILENAME, TITOLO, SYS_DATA, num_attiva, num_registro, num_prot, NOTE) "
    printf "VALUES ('\''doc%d.tif'\'', '\''Documento numero %d dell'\'''\''archivio di prova, con un titolo di media lunghezza'\'', %.2f, %d, %d, %d, %s);\n",
      (i * 7919) % 1000003, i, 40000 + (i * 37) % 5000 + 0.25, i % 100, i % 7, 100000 + i, note
    if (b > 1 && (i % b == b - 1 || i == n - 1)) print "COMMIT;"
  }
}' > "$file.sql"
[ "$sqlonly" = 1 ] && exit 0
rm -f "$file" "$file-journal"
sqlite3 "$file" < "$file.sql" > /dev/null
