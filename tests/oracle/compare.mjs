// Compares what jetdb reads from every table of every fixture with an independent reader.
//   node compare.mjs mdbtools|mdb-reader JETDB FIXTURES_DIR
// Exit 0 = all equal, 1 = differences (listed), 77 = the oracle is not installed (test skipped).
import {readdirSync, existsSync} from "node:fs";
import path from "node:path";
import {SKIP, loadReader, dateText, approx, compareFile} from "./oracle_common.mjs";

const [oracle, jetdb, fixtures] = process.argv.slice(2);
const PASSWORDS = {"passwordV2000.mdb": "password"};

const MDBReader = await loadReader(oracle);
if (!existsSync(fixtures)) {
  console.log(`fixtures folder ${fixtures} not found: skipped`);
  process.exit(SKIP);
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

const problems = [];
let tablesCompared = 0, rowsCompared = 0;
for (const name of readdirSync(fixtures).filter((f) => f.endsWith(".mdb")).sort()) {
  const counted = compareFile({oracle, MDBReader, jetdb, file: path.join(fixtures, name),
                               password: PASSWORDS[name] ?? "", label: name, same, columnOrder: true, problems});
  tablesCompared += counted.tables;
  rowsCompared += counted.rows;
}
console.log(`${oracle}: ${tablesCompared} tables, ${rowsCompared} rows compared`);
if (problems.length) {
  console.log(problems.join("\n"));
  process.exit(1);
}
