// Compares what jetdb reads from one written file with what an independent reader reads, table
// by table.
//   node oracle_compare.mjs mdbtools|mdb-reader JETDB FILE [PASSWORD]
// Exit 0 = equal, 1 = differences (listed), 77 = the oracle is missing.
import {loadReader, dateText, approx, compareFile} from "../oracle/oracle_common.mjs";

const [oracle, jetdb, file, password = ""] = process.argv.slice(2);
const MDBReader = await loadReader(oracle);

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

const problems = [];
const counted = compareFile({oracle, MDBReader, jetdb, file, password, label: "file", same, problems});
console.log(`${oracle}: ${counted.tables} tables, ${counted.rows} rows compared`);
if (problems.length) {
  console.log(problems.join("\n"));
  process.exit(1);
}
