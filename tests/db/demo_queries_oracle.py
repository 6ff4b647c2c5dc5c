#!/usr/bin/python3
"""The utility's query texts on the demo database, run by jetdb sql, against an evaluation of the
same queries over mdbtools' dumps of the file (joins, filters and order computed here, in Python).

usage: demo_queries_oracle.py BUILD_DIR
Exit 77 (skipped) when mdbtools is missing.
"""
import json, shutil, subprocess, sys, tempfile, unicodedata, os

build = sys.argv[1]
if not shutil.which("mdb-json"):
    required = os.environ.get("KORVALIS_REQUIRE_ORACLES", "0") not in ("", "0")
    print("mdb-json (mdbtools) not installed: " + ("required by this run" if required else "skipped"))
    sys.exit(1 if required else 77)

PASSWORD = "vorteplix47"
failures = []
work = tempfile.mkdtemp(prefix="demo-oracle-")
subprocess.run([os.path.join(build, "put_KORVALIS-cli"), "demo", work, "--documents", "300"],
               check=True, stdout=subprocess.DEVNULL)
db = os.path.join(work, "KORVALIS", "Kvsystem.mdb")
jetdb = os.path.join(build, "jetdb")

check = subprocess.run([jetdb, "--password", PASSWORD, "check", db], capture_output=True, text=True)
if check.returncode != 0 or check.stdout.strip() != "ok":
    sys.exit("jetdb check failed: " + check.stdout + check.stderr)

def dump(table):
    out = subprocess.run(["mdb-json", "-T", "%Y-%m-%dT%H:%M:%S", db, table], check=True,
                         capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]

def jet_sql(text, must_fail=False):
    r = subprocess.run([jetdb, "--password", PASSWORD, "sql", db, text], capture_output=True, text=True)
    if must_fail:
        if r.returncode == 0:
            failures.append("%r should fail: no such table" % text)
        return None
    if r.returncode != 0:
        sys.exit("jetdb sql failed for %r: %s" % (text, r.stderr))
    return [json.loads(line) for line in r.stdout.splitlines()]

def get(row, name):
    for k, v in row.items():
        if k.lower() == name.lower():
            return v
    return None

def text_key(v):
    # Access's general order, independently approximated: nulls first, then letters without
    # regard to case or accents, then accents.
    if v is None:
        return (0, "", "")
    base = "".join(c for c in unicodedata.normalize("NFD", v) if not unicodedata.combining(c))
    return (1, base.casefold(), v.casefold())

def num_key(v):
    return (0, 0) if v is None else (1, v)


def expect(name, got, want, keys):
    """Same rows as multisets, and the jetdb order sorted by the ORDER BY keys."""
    # mdb-json leaves nulls out and writes booleans as 1/0.
    plain = lambda v: int(v) if isinstance(v, bool) else v
    norm = lambda rows: sorted(json.dumps({k.lower(): plain(v) for k, v in r.items() if v is not None},
                                          sort_keys=True) for r in rows)
    if norm(got) != norm(want):
        failures.append("%s: rows differ\n jetdb %d rows, oracle %d rows" % (name, len(got), len(want)))
        return
    if keys:
        seq = [tuple(k(r) for k in keys) for r in got]
        if seq != sorted(seq):
            failures.append("%s: jetdb's order is not the ORDER BY order" % name)

aree, elenco, tatd, fisco = dump("AREE"), dump("DB_ELENCO"), dump("SYS_TATD"), dump("FISCO_ANAGRAFICHE")
by_area = lambda r: text_key(get(r, "AREA"))

# Areas, all and of one parent.
expect("areas", jet_sql("SELECT * FROM AREE ORDER BY AREA"), aree, [by_area])
parents = sorted({get(r, "ID_PARENT") for r in aree if get(r, "ID_PARENT")})
for p in parents:
    want = [r for r in aree if get(r, "ID_PARENT") == p]
    expect("areas of %s" % p, jet_sql("SELECT * FROM AREE WHERE ID_PARENT = %d ORDER BY AREA" % p), want, [by_area])
# Parent of an area.
for r in aree:
    p = get(r, "ID_PARENT")
    want = [a for a in aree if get(a, "ID_AREA") == p]
    expect("parent %s" % p, jet_sql("SELECT * FROM AREE WHERE ID_AREA = %d" % p), want, None)
# Taxpayers.
expect("taxpayers", jet_sql("SELECT * FROM FISCO_ANAGRAFICHE ORDER BY ContribuenteCodFisc"), fisco,
       [lambda r: text_key(get(r, "ContribuenteCodFisc"))])
# Archives for export: all areas and each area.
def export_rows(area=None):
    rows = []
    for e in elenco:
        for a in aree:
            if get(e, "ID_AREA") is None or get(e, "ID_AREA") != get(a, "ID_AREA"):
                continue
            if area is not None and get(a, "ID_AREA") != area:
                continue
            for t in tatd:
                if get(e, "TIPO_ARCH") is not None and get(e, "TIPO_ARCH") == get(t, "ID_TIPOARC"):
                    row = dict(e)
                    row["AREA"] = get(a, "AREA")
                    row["ID_TIPODOC"] = get(t, "ID_TIPODOC")
                    rows.append(row)
    return rows
head = ("SELECT DB_ELENCO.*, AREE.AREA, SYS_TATD.ID_TIPODOC FROM (DB_ELENCO INNER JOIN AREE ON "
        "DB_ELENCO.ID_AREA = AREE.ID_AREA) INNER JOIN SYS_TATD ON DB_ELENCO.TIPO_ARCH = SYS_TATD.ID_TIPOARC")
order = [by_area, lambda r: text_key(get(r, "ARCHIVIO"))]
expect("archives for export", jet_sql(head + " ORDER BY AREA, ARCHIVIO"), export_rows(), order)
for a in aree:
    n = get(a, "ID_AREA")
    expect("archives for export of %s" % n, jet_sql(head + " WHERE AREE.ID_AREA = %d ORDER BY AREA, ARCHIVIO" % n),
           export_rows(n), order)
    # Archives of one area.
    want = [e for e in elenco if get(e, "ID_AREA") == n]
    expect("archives of %s" % n, jet_sql("SELECT *  FROM DB_ELENCO WHERE ID_AREA = %d ORDER BY ARCHIVIO" % n), want,
           [lambda r: text_key(get(r, "ARCHIVIO"))])
# Documents of each archive (the catalogue may name a table that is not there).
tables = {t.lower() for t in subprocess.run(["mdb-tables", "-1", db], check=True, capture_output=True,
                                            text=True).stdout.split()}
for e in elenco:
    s = get(e, "sys_seriale")
    if not s:
        continue
    # As the program sends it: the serial quoted as an identifier (serials may begin with digits).
    quoted = "[" + s.lower().replace("]", "]]") + "]"
    if s.lower() not in tables:
        jet_sql("SELECT * FROM " + quoted, must_fail=True)
        continue
    expect("documents of %s" % s, jet_sql("SELECT * FROM " + quoted), dump(s), None)

shutil.rmtree(work, ignore_errors=True)
if failures:
    sys.exit("\n".join(failures))
print("all query texts agree with the evaluation over mdbtools' dumps")
