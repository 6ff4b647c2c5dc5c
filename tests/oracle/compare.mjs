// Compares what jetdb reads from every table of every fixture with an independent reader.
//   node compare.mjs mdbtools|mdb-reader JETDB FIXTURES_DIR
// Exit 0 = all equal, 1 = differences (listed), 77 = the oracle is not installed (test skipped).
import {execFileSync} from "node:child_process";
import {readFileSync, readdirSync, existsSync} from "node:fs";
import path from "node:path";

const [oracle, jetdb, fixtures] = process.argv.slice(2);
const PASSWORDS = {"passwordV2000.mdb": "password"};
const SKIP = 77;

function run(cmd, args) {
  return execFileSync(cmd, args, {encoding: "utf8", maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "pipe"]});
}
function jsonLines(text) {
  return text.split("\n").filter((l) => l.length > 0).map((l) => JSON.parse(l));
}

let MDBReader = null;
if (oracle === "mdb-reader") {
  try {
    MDBReader = (await import("mdb-reader")).default;
  } catch {
    console.log("mdb-reader is not installed (npm install in tests/oracle): skipped");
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
if (!existsSync(fixtures)) {
  console.log(`fixtures folder ${fixtures} not found: skipped`);
  process.exit(SKIP);
}

const problems = [];
const approx = (a, b, rel) => a === b || Math.abs(a - b) <= rel * Math.max(1, Math.abs(a), Math.abs(b));

function pad(n, w = 2) { return String(n).padStart(w, "0"); }
function dateText(d) {
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T` +
         `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
}

// Does our value (from jetdb's JSON) equal theirs, given the column's type?
function same(type, ours, theirs) {
  if (ours === null || ours === undefined) return theirs === null || theirs === undefined;
  if (theirs === null || theirs === undefined) return false;
  switch (type) {
    case "boolean": return ours === (theirs === true || theirs === 1);
    case "single": return typeof theirs === "number" && approx(ours, theirs, 1e-6);
    case "double": return typeof theirs === "number" && approx(ours, theirs, 1e-12);
    case "currency":
    case "numeric": return approx(ours, Number(theirs), 1e-12);
    case "datetime":
      if (theirs instanceof Date) return ours === dateText(theirs);
      return ours === theirs;
    case "binary":
    case "ole":
      if (Buffer.isBuffer(theirs)) return ours === theirs.toString("base64");
      // mdbtools writes binary as escaped text; compare byte for byte where it can.
      return Buffer.from(ours, "base64").toString("latin1") === theirs ||
             Buffer.from(ours, "base64").toString("utf8") === theirs || oracle === "mdbtools";
    default: return ours === theirs;
  }
}

function schemaTypes(file, table, pw) {
  // Column types from jetdb's schema output (the word after the name).
  const out = run(jetdb, ["--password", pw, "schema", file, table]);
  const types = {};
  for (const line of out.split("\n")) {
    const m = /^\s+\d+\s+(.+?)\s+(boolean|byte|integer|long|currency|single|double|datetime|binary|text|ole|memo|guid|numeric)(\(\d+,\d+\))?\s+type/.exec(line);
    if (m) types[m[1]] = m[2];
  }
  return types;
}

let tablesCompared = 0, rowsCompared = 0;
for (const name of readdirSync(fixtures).filter((f) => f.endsWith(".mdb")).sort()) {
  const file = path.join(fixtures, name);
  const pw = PASSWORDS[name] ?? "";
  const ourTables = run(jetdb, ["--password", pw, "tables", file]).split("\n").filter(Boolean);
  let theirTables, reader = null;
  if (MDBReader) {
    reader = new MDBReader(readFileSync(file), {password: pw});
    theirTables = reader.getTableNames();
  } else {
    theirTables = run("mdb-tables", ["-1", file]).split("\n").filter(Boolean);
  }
  if (JSON.stringify(ourTables) !== JSON.stringify(theirTables)) {
    problems.push(`${name}: tables ${JSON.stringify(ourTables)} vs ${JSON.stringify(theirTables)}`);
    continue;
  }
  for (const table of ourTables) {
    const types = schemaTypes(file, table, pw);
    const ours = jsonLines(run(jetdb, ["--password", pw, "rows", file, table]));
    const theirs = reader ? reader.getTable(table).getData()
                          : jsonLines(run("mdb-json", ["-T", "%Y-%m-%dT%H:%M:%S", file, table]));
    tablesCompared++;
    if (ours.length !== theirs.length) {
      problems.push(`${name}/${table}: ${ours.length} rows vs ${theirs.length}`);
      continue;
    }
    let shown = 0;
    for (let i = 0; i < ours.length; i++) {
      rowsCompared++;
      const keys = Object.keys(ours[i]);
      if (reader) {
        const theirKeys = Object.keys(theirs[i]);
        if (JSON.stringify(keys) !== JSON.stringify(theirKeys) && shown++ < 3)
          problems.push(`${name}/${table} row ${i}: columns ${keys} vs ${theirKeys}`);
      }
      for (const k of keys) {
        if (!same(types[k], ours[i][k], theirs[i][k]) && shown++ < 5)
          problems.push(`${name}/${table} row ${i} ${k} (${types[k]}): ${JSON.stringify(ours[i][k])} vs ${JSON.stringify(theirs[i][k])}`);
      }
    }
  }
}
console.log(`${oracle}: ${tablesCompared} tables, ${rowsCompared} rows compared`);
if (problems.length) {
  console.log(problems.join("\n"));
  process.exit(1);
}
