// Compares what jetdb reads from one file with what an independent reader reads, table by table.
//   node oracle_compare.mjs mdbtools|mdb-reader JETDB FILE [PASSWORD]
// Run from tests/oracle (where mdb-reader is installed). Exit 0 = equal, 1 = differences
// (listed), 77 = the oracle is missing.
import {execFileSync} from "node:child_process";
import {readFileSync} from "node:fs";
import {createRequire} from "node:module";
import path from "node:path";

const [oracle, jetdb, file, password = ""] = process.argv.slice(2);
const SKIP = 77;
const run = (cmd, args) =>
  execFileSync(cmd, args, {encoding: "utf8", maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "pipe"]});
const lines = (t) => t.split("\n").filter((l) => l.length > 0).map((l) => JSON.parse(l));

let MDBReader = null;
if (oracle === "mdb-reader") {
  try {
    const require = createRequire(path.join(process.cwd(), "package.json"));
    MDBReader = (await import(require.resolve("mdb-reader"))).default;
  } catch {
    console.log("mdb-reader is not installed: skipped");
    process.exit(SKIP);
  }
} else {
  try {
    run("mdb-json", ["--version"]);
  } catch (e) {
    if (e.code === "ENOENT") {
      console.log("mdbtools is not installed: skipped");
      process.exit(SKIP);
    }
  }
}

const pad = (n, w = 2) => String(n).padStart(w, "0");
const dateText = (d) =>
  `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T` +
  `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
const approx = (a, b, rel) => a === b || Math.abs(a - b) <= rel * Math.max(1, Math.abs(a), Math.abs(b));
// mdbtools prints GUIDs without their fourth dash: compare the hex digits.
const guidText = (g) => String(g).replace(/[{}-]/g, "").toLowerCase();

function same(type, ours, theirs) {
  const absent = (v) => v === null || v === undefined;
  if (absent(ours)) return absent(theirs);
  // mdbtools leaves empty texts and memos out of its JSON, and binary values that start with a
  // zero byte (it prints them as C strings).
  if (absent(theirs))
    return oracle === "mdbtools" &&
           (ours === "" || ((type === "binary" || type === "ole") && Buffer.from(ours, "base64")[0] === 0));
  switch (type) {
    case "boolean": return ours === (theirs === true || theirs === 1);
    case "single": return typeof theirs === "number" && approx(ours, theirs, 1e-6);
    case "double": return typeof theirs === "number" && approx(ours, theirs, 1e-12);
    case "currency":
    case "numeric": return approx(ours, Number(theirs), 1e-12);
    case "datetime": return theirs instanceof Date ? ours === dateText(theirs) : ours === theirs;
    case "guid":
      if (typeof theirs === "string") return guidText(ours) === guidText(theirs);
      // mdbtools' JSON gives the GUID text as binary.
      if (theirs && theirs.$binary) return guidText(ours) === guidText(Buffer.from(theirs.$binary, "base64").toString("latin1"));
      return false;
    case "binary":
    case "ole":
      if (Buffer.isBuffer(theirs)) return ours === theirs.toString("base64");
      if (theirs && theirs.$binary) return ours === theirs.$binary;
      return oracle === "mdbtools";
    default: return ours === theirs;
  }
}

function schemaTypes(table) {
  const out = run(jetdb, ["--password", password, "schema", file, table]);
  const types = {};
  for (const line of out.split("\n")) {
    const m = /^\s+\d+\s+(.+?)\s+(boolean|byte|integer|long|currency|single|double|datetime|binary|text|ole|memo|guid|numeric)(\(\d+,\d+\))?\s+type/.exec(line);
    if (m) types[m[1]] = m[2];
  }
  return types;
}

const problems = [];
const ourTables = run(jetdb, ["--password", password, "tables", file]).split("\n").filter(Boolean);
const reader = MDBReader ? new MDBReader(readFileSync(file), {password}) : null;
const theirTables = reader ? reader.getTableNames() : run("mdb-tables", ["-1", file]).split("\n").filter(Boolean);
if (JSON.stringify(ourTables) !== JSON.stringify(theirTables))
  problems.push(`tables ${JSON.stringify(ourTables)} vs ${JSON.stringify(theirTables)}`);
let rowsCompared = 0;
for (const table of ourTables.filter((t) => theirTables.includes(t))) {
  const types = schemaTypes(table);
  const ours = lines(run(jetdb, ["--password", password, "rows", file, table]));
  const theirs = reader ? reader.getTable(table).getData()
                        : lines(run("mdb-json", ["-T", "%Y-%m-%dT%H:%M:%S", file, table]));
  if (ours.length !== theirs.length) {
    problems.push(`${table}: ${ours.length} rows vs ${theirs.length}`);
    continue;
  }
  let shown = 0;
  for (let i = 0; i < ours.length; i++) {
    rowsCompared++;
    for (const k of Object.keys(ours[i]))
      if (!same(types[k], ours[i][k], theirs[i][k]) && shown++ < 5)
        problems.push(`${table} row ${i} ${k} (${types[k]}): ${JSON.stringify(ours[i][k])} vs ${JSON.stringify(theirs[i][k])}`);
  }
}
console.log(`${oracle}: ${ourTables.length} tables, ${rowsCompared} rows compared`);
if (problems.length) {
  console.log(problems.join("\n"));
  process.exit(1);
}
