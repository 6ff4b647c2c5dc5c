// What the oracle comparisons share: loading the independent reader, reading jetdb's output, and
// comparing one file table by table. Each script brings its own rule for equal values.
import {execFileSync} from "node:child_process";
import {readFileSync} from "node:fs";

// Exit status when the oracle is not installed: the test is skipped, unless the run requires the
// readers (CI sets KORVALIS_REQUIRE_ORACLES), where a missing reader fails it.
const required = (process.env.KORVALIS_REQUIRE_ORACLES ?? "0") !== "0" && process.env.KORVALIS_REQUIRE_ORACLES !== "";
export const SKIP = required ? 1 : 77;

export const run = (cmd, args) =>
  execFileSync(cmd, args, {encoding: "utf8", maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "pipe"]});
export const jsonLines = (text) => text.split("\n").filter((l) => l.length > 0).map((l) => JSON.parse(l));

// The mdb-reader class for "mdb-reader", null for "mdbtools"; exits with SKIP when it is missing.
export async function loadReader(oracle) {
  if (oracle === "mdb-reader") {
    try {
      return (await import("mdb-reader")).default;
    } catch {
      console.log("mdb-reader is not installed (npm install in tests/oracle): skipped");
      process.exit(SKIP);
    }
  }
  try {
    run("mdb-json", ["--version"]);
  } catch (e) {
    if (e.code === "ENOENT") {
      console.log("mdbtools is not installed: skipped");
      process.exit(SKIP);
    }
  }
  return null;
}

const pad = (n, w = 2) => String(n).padStart(w, "0");
export const dateText = (d) =>
  `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T` +
  `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
export const approx = (a, b, rel) => a === b || Math.abs(a - b) <= rel * Math.max(1, Math.abs(a), Math.abs(b));

// Column types from jetdb's schema output (the word after the name).
function schemaTypes(jetdb, file, table, password) {
  const out = run(jetdb, ["--password", password, "schema", file, table]);
  const types = {};
  for (const line of out.split("\n")) {
    const m = /^\s+\d+\s+(.+?)\s+(boolean|byte|integer|long|currency|single|double|datetime|binary|text|ole|memo|guid|numeric)(\(\d+,\d+\))?\s+type/.exec(line);
    if (m) types[m[1]] = m[2];
  }
  return types;
}

// Compares every table of one file; differences go into `problems` under `label`.
//   same(type, ours, theirs): the script's rule for equal values
//   columnOrder: also compare the column names of each row (mdb-reader only)
// Returns the numbers of tables and rows compared.
export function compareFile({oracle, MDBReader, jetdb, file, password = "", label, same, columnOrder = false, problems}) {
  const ourTables = run(jetdb, ["--password", password, "tables", file]).split("\n").filter(Boolean);
  const reader = MDBReader ? new MDBReader(readFileSync(file), {password}) : null;
  const theirTables = reader ? reader.getTableNames() : run("mdb-tables", ["-1", file]).split("\n").filter(Boolean);
  if (JSON.stringify(ourTables) !== JSON.stringify(theirTables))
    problems.push(`${label}: tables ${JSON.stringify(ourTables)} vs ${JSON.stringify(theirTables)}`);
  let tables = 0, rows = 0;
  for (const table of ourTables.filter((t) => theirTables.includes(t))) {
    const types = schemaTypes(jetdb, file, table, password);
    const ours = jsonLines(run(jetdb, ["--password", password, "rows", file, table]));
    const theirs = reader ? reader.getTable(table).getData()
                          : jsonLines(run("mdb-json", ["-T", "%Y-%m-%dT%H:%M:%S", file, table]));
    tables++;
    if (ours.length !== theirs.length) {
      problems.push(`${label}/${table}: ${ours.length} rows vs ${theirs.length}`);
      continue;
    }
    let shown = 0;
    for (let i = 0; i < ours.length; i++) {
      rows++;
      const keys = Object.keys(ours[i]);
      if (columnOrder && reader) {
        const theirKeys = Object.keys(theirs[i]);
        if (JSON.stringify(keys) !== JSON.stringify(theirKeys) && shown++ < 3)
          problems.push(`${label}/${table} row ${i}: columns ${keys} vs ${theirKeys}`);
      }
      for (const k of keys)
        if (!same(types[k], ours[i][k], theirs[i][k]) && shown++ < 5)
          problems.push(`${label}/${table} row ${i} ${k} (${types[k]}): ${JSON.stringify(ours[i][k])} vs ${JSON.stringify(theirs[i][k])}`);
    }
  }
  return {tables, rows};
}
