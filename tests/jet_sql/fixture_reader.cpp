/*
 * Reads a Jet 4 file whole into memory and interprets just its pages, table definitions, rows and
 * index trees, independently of the library under test. The constructor loads and size-checks the
 * bytes, and page() copies out one 4096-byte page. tableDef() joins a chain of definition pages
 * and parses column descriptors, names and real indexes. row() uses such a definition to decode
 * one row, following forwarding pointers. leafEntries() walks an index tree depth first to list
 * every key with its row pointer. tables() uses the MSysObjects definition on page 2 to list
 * catalog entries of Type 1 with their definition pages.
 */
#include "fixture_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace fixture {

namespace {

// Page size assumed for every offset computation in this file.
constexpr std::size_t kPage = 4096;

// Little-endian read that throws instead of reading past the buffer.
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("read past the end");
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("read past the end");
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Encodes each 16-bit unit on its own into one to three UTF-8 bytes, so 0xE9 becomes C3 A9. An odd
// trailing byte is ignored.
std::string ucs2ToUtf8(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const unsigned c = u16(b, at + i);
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Text as stored: UTF-16LE, or "compressed" (FF FE, then one byte per character, a 0x00 byte
// switching between one- and two-byte characters).
std::u16string decodeText(const std::uint8_t* p, std::size_t n, bool mayBeCompressed) {
    // The FF FE marker is honoured only when the column allows compression. Otherwise those bytes
    // are read as ordinary UTF-16LE.
    std::u16string out;
    if (mayBeCompressed && n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        bool compressed = true;
        std::size_t i = 2;
        while (i < n) {
            // Each 0x00 byte flips the mode and emits nothing. For example, FF FE 41 00 42 30
            // decodes to 'A' followed by U+3042.
            if (p[i] == 0x00) {
                compressed = !compressed;
                ++i;
                continue;
            }
            if (compressed) {
                out.push_back(p[i]);
                ++i;
            } else {
                // A lone final byte in two-byte mode is dropped.
                if (i + 1 >= n) break;
                out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
                i += 2;
            }
        }
        return out;
    }
    // Plain UTF-16LE; an odd trailing byte is dropped.
    for (std::size_t i = 0; i + 1 < n; i += 2) out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
    return out;
}

template <class T>
T loadLE(const std::uint8_t* p) {
    // Copying through memcpy avoids unaligned reads. The bytes are taken in host order.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct RowSpan {
    std::size_t start = 0, end = 0;
};

} // namespace

// Linear search by column number; returns nullptr when absent.
const Column* TableDef::byNumber(std::uint16_t n) const {
    for (const auto& c : columns)
        if (c.number == n) return &c;
    return nullptr;
}

File::File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    // Rejects files shorter than two pages or not a whole number of pages. Later page reads rely
    // on this for their bounds.
    if (bytes_.size() < kPage * 2 || bytes_.size() % kPage != 0) throw std::runtime_error("not a Jet 4 file: " + path);
}

// Returns a copy of page n and throws if the page lies past the end of the file.
std::vector<std::uint8_t> File::page(std::uint32_t n) const {
    const std::size_t at = static_cast<std::size_t>(n) * kPage;
    if (at + kPage > bytes_.size()) throw std::runtime_error("page " + std::to_string(n) + " past the end");
    return {bytes_.begin() + static_cast<std::ptrdiff_t>(at), bytes_.begin() + static_cast<std::ptrdiff_t>(at + kPage)};
}

TableDef File::tableDef(const std::string& name, std::uint32_t first) const {
    // Definition pages chain through offset 4; later pages add their bytes after an 8-byte header.
    std::vector<std::uint8_t> b = page(first);
    // Only page types are checked along the chain. The guard caps it at 64 follow-on pages, so a
    // looping chain cannot run forever.
    if (b[0] != 0x02) throw std::runtime_error("page " + std::to_string(first) + " is not a table definition");
    for (std::uint32_t next = u32(b, 4), guard = 0; next != 0 && guard < 64; ++guard) {
        const auto p = page(next);
        if (p[0] != 0x02) throw std::runtime_error("broken definition chain");
        b.insert(b.end(), p.begin() + 8, p.end());
        next = u32(p, 4);
    }
    TableDef def;
    def.name = name;
    def.page = first;
    // The column count is read as 2 bytes at offset 45 and the real-index count as 4 bytes at
    // offset 51. The column descriptors, 25 bytes each, begin after a fixed part plus 12 bytes per
    // real index.
    const std::uint16_t numCols = u16(b, 45);
    const std::uint32_t numRealIdx = u32(b, 51);
    std::size_t at = 63 + 12 * static_cast<std::size_t>(numRealIdx);
    for (std::uint16_t i = 0; i < numCols; ++i, at += 25) {
        Column c;
        c.type = static_cast<jet::ColumnType>(b.at(at));
        c.number = u16(b, at + 5);
        c.varIndex = u16(b, at + 7);
        c.sortOrder = u16(b, at + 11);
        c.flags = b.at(at + 15);
        c.extraFlags = b.at(at + 16);
        c.fixedOffset = u16(b, at + 21);
        c.length = u16(b, at + 23);
        def.columns.push_back(c);
    }
    // Names follow the descriptors in the same order. Each is a 2-byte length in bytes, then that
    // many bytes of UCS-2.
    for (auto& c : def.columns) {
        const std::uint16_t len = u16(b, at);
        c.name = ucs2ToUtf8(b, at + 2, len);
        at += 2 + len;
    }
    // Each real-index record is 52 bytes with ten 3-byte column slots from offset 4. A slot
    // holding 0xFFFF is empty, and an order byte other than 0x01 is taken as descending.
    for (std::uint32_t i = 0; i < numRealIdx; ++i, at += 52) {
        RealIndex ix;
        for (int k = 0; k < 10; ++k) {
            const std::uint16_t col = u16(b, at + 4 + 3 * k);
            if (col == 0xFFFF) continue;
            ix.columns.push_back({col, b.at(at + 4 + 3 * k + 2) != 0x01});
        }
        ix.firstPage = u32(b, at + 38);
        ix.flags = b.at(at + 46);
        def.indexes.push_back(ix);
    }
    return def;
}

std::vector<jet::Value> File::row(const TableDef& def, std::uint32_t pageNo, std::uint8_t rowNo) const {
    std::vector<std::uint8_t> p = page(pageNo);
    // A slot flagged 0x4000 points elsewhere. The 4 bytes at its start are a row number in the low
    // byte and a page in the upper 24 bits. After eight hops, the flagged slot is decoded in
    // place.
    for (int hop = 0;; ++hop) {
        if (p[0] != 0x01) throw std::runtime_error("row pointer to a page that holds no rows");
        const std::uint16_t count = u16(p, 12);
        if (rowNo >= count) throw std::runtime_error("row number past the page's rows");
        const std::uint16_t raw = u16(p, 14 + 2 * rowNo);
        if ((raw & 0x4000) && hop < 8) {
            const std::size_t s = raw & 0x1FFF;
            const std::uint32_t ptr = u32(p, s);
            rowNo = static_cast<std::uint8_t>(ptr & 0xFF);
            pageNo = ptr >> 8;
            p = page(pageNo);
            continue;
        }
        break;
    }
    const std::uint16_t raw = u16(p, 14 + 2 * rowNo);
    const std::size_t start = raw & 0x1FFF;
    // Rows fill a page from its end downward, so row 0 ends at the page end and every other row
    // ends where the previous slot's row starts.
    const std::size_t end = rowNo == 0 ? kPage : (u16(p, 14 + 2 * (rowNo - 1)) & 0x1FFF);
    if (start >= end || end > kPage) throw std::runtime_error("bad row bounds");
    const std::uint8_t* r = p.data() + start;
    const std::size_t len = end - start;

    // The row begins with its column count, and its last (count + 7) / 8 bytes form the presence
    // mask, one bit per column number.
    const std::size_t numCols = r[0] | (r[1] << 8);
    const std::size_t maskLen = (numCols + 7) / 8;
    const std::uint8_t* mask = r + len - maskLen;
    std::size_t varLen = 0;
    // Flag bit 1 marks a fixed-length column. A table with none has no variable-length table to
    // read.
    const bool hasVar = std::any_of(def.columns.begin(), def.columns.end(), [](const Column& c) { return !(c.flags & 1); });
    std::size_t eod = 0;
    // Variable offsets run backward from just before the 2-byte variable count, entry i sitting 2
    // * (i + 1) bytes before it.
    auto varEntry = [&](std::size_t i) {
        const std::size_t at = len - maskLen - 2 - 2 * (i + 1);
        return static_cast<std::size_t>(r[at] | (r[at + 1] << 8));
    };
    if (hasVar) {
        varLen = r[len - maskLen - 2] | (r[len - maskLen - 1] << 8);
        // Past the last variable offset sits one more entry, the end of the variable data, which
        // closes the final variable column.
        const std::size_t at = len - maskLen - 2 - 2 * varLen - 2;
        eod = r[at] | (r[at + 1] << 8);
    }

    std::vector<jet::Value> out;
    for (const auto& c : def.columns) {
        // A Boolean's value is its presence bit itself, so it is never null.
        const bool present = c.number < numCols && (mask[c.number / 8] >> (c.number % 8)) & 1;
        if (c.type == jet::ColumnType::Boolean) {
            out.emplace_back(present);
            continue;
        }
        if (!present) {
            out.emplace_back();
            continue;
        }
        const std::uint8_t* d;
        std::size_t n;
        if (c.flags & 1) {
            // Fixed data starts after the 2-byte column count at the row's head.
            d = r + 2 + c.fixedOffset;
            n = c.length;
        } else {
            // A variable column whose slot lies beyond this row's variable count reads as null.
            if (c.varIndex >= varLen) {
                out.emplace_back();
                continue;
            }
            const std::size_t s = varEntry(c.varIndex);
            const std::size_t e = c.varIndex + 1 < varLen ? varEntry(c.varIndex + 1) : eod;
            if (s > e || e > len) throw std::runtime_error("bad variable column bounds");
            d = r + s;
            n = e - s;
        }
        using T = jet::ColumnType;
        switch (c.type) {
        case T::Byte: out.emplace_back(static_cast<std::int64_t>(d[0])); break;
        case T::Integer: out.emplace_back(static_cast<std::int64_t>(loadLE<std::int16_t>(d))); break;
        case T::Long: out.emplace_back(static_cast<std::int64_t>(loadLE<std::int32_t>(d))); break;
        case T::Currency: out.emplace_back(jet::Currency{loadLE<std::int64_t>(d)}); break;
        case T::Single: out.emplace_back(loadLE<float>(d)); break;
        case T::Double: out.emplace_back(loadLE<double>(d)); break;
        case T::DateTime: out.emplace_back(jet::DateTime{loadLE<double>(d)}); break;
        // Bit 1 of the extra flags allows the compressed text form.
        case T::Text: out.emplace_back(decodeText(d, n, c.extraFlags & 1)); break;
        case T::Binary: out.emplace_back(jet::Bytes(d, d + n)); break;
        case T::Guid: {
            jet::Guid g;
            std::memcpy(g.bytes.data(), d, 16);
            out.emplace_back(g);
            break;
        }
        // Everything else yields null, which still keeps one value per column.
        default: out.emplace_back(); break;  // not needed for index checks
        }
    }
    return out;
}

std::vector<Entry> File::leafEntries(const RealIndex& index) const {
    std::vector<Entry> out;
    std::set<std::uint32_t> seen;
    // Depth first through node pages (type 3), collecting leaf pages (type 4) in key order;
    // a page's tail pointer (offset 20) holds the entries after its last child.
    auto visit = [&](auto&& self, std::uint32_t pg) -> void {
        // Page 0 ends a chain, and the seen set stops revisits, so a cyclic tree cannot recurse
        // forever.
        if (pg == 0 || !seen.insert(pg).second) return;
        const auto p = page(pg);
        if (p[0] != 0x03 && p[0] != 0x04) throw std::runtime_error("index page of type " + std::to_string(p[0]));
        const bool leaf = p[0] == 0x04;
        // Each entry after the first on a page omits the first entry's leading prefixLen bytes,
        // which are restored here from the saved first entry.
        const std::size_t prefixLen = u16(p, 24);
        std::vector<std::uint8_t> first;
        std::size_t startAt = 0x1E0;
        std::vector<std::uint32_t> children;
        // The 453-byte bitmap at offset 27 marks entry ends. A set bit b ends an entry at 0x1E0 +
        // b, so bits 10 and 25 give entries [0x1E0, 0x1EA) and [0x1EA, 0x1F9).
        for (std::size_t bit = 0; bit < 453 * 8; ++bit) {
            if (!((p[27 + bit / 8] >> (bit % 8)) & 1)) continue;
            const std::size_t endAt = 0x1E0 + bit;
            std::vector<std::uint8_t> e;
            if (!first.empty()) e.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(prefixLen));
            e.insert(e.end(), p.begin() + static_cast<std::ptrdiff_t>(startAt), p.begin() + static_cast<std::ptrdiff_t>(endAt));
            if (first.empty()) first = e;
            startAt = endAt;
            // Leaf entries end in a 3-byte big-endian page and a row byte. Node entries end in 8
            // bytes, of which the last 4 are the big-endian child page.
            const std::size_t tail = leaf ? 4 : 8;
            if (e.size() < tail) throw std::runtime_error("short index entry");
            const std::size_t k = e.size() - tail;
            if (leaf) {
                Entry en;
                en.key.assign(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(k));
                en.page = (static_cast<std::uint32_t>(e[k]) << 16) | (e[k + 1] << 8) | e[k + 2];
                en.row = e[k + 3];
                out.push_back(std::move(en));
            } else {
                children.push_back((static_cast<std::uint32_t>(e[k + 4]) << 24) | (e[k + 5] << 16) | (e[k + 6] << 8) | e[k + 7]);
            }
        }
        // Children are visited before the node's tail pointer, which keeps the collected leaves in
        // key order.
        for (auto c : children) self(self, c);
        if (!leaf) self(self, u32(p, 20));
    };
    visit(visit, index.firstPage);
    return out;
}

std::vector<std::pair<std::string, std::uint32_t>> File::tables() const {
    // Page 2 is taken as the definition page of MSysObjects. Its Id, Type and Name columns are
    // located by name.
    const TableDef objects = tableDef("MSysObjects", 2);
    int idCol = -1, typeCol = -1, nameCol = -1;
    for (std::size_t i = 0; i < objects.columns.size(); ++i) {
        if (objects.columns[i].name == "Id") idCol = static_cast<int>(i);
        if (objects.columns[i].name == "Type") typeCol = static_cast<int>(i);
        if (objects.columns[i].name == "Name") nameCol = static_cast<int>(i);
    }
    if (idCol < 0 || typeCol < 0 || nameCol < 0) throw std::runtime_error("MSysObjects without Id/Type/Name");
    std::vector<std::pair<std::string, std::uint32_t>> out;
    const std::uint32_t pages = static_cast<std::uint32_t>(bytes_.size() / kPage);
    for (std::uint32_t pg = 1; pg < pages; ++pg) {
        const auto p = page(pg);
        // Only data pages whose owning definition, at offset 4, is page 2 hold MSysObjects rows.
        if (p[0] != 0x01 || u32(p, 4) != 2) continue;
        const std::uint16_t count = u16(p, 12);
        for (std::uint16_t r = 0; r < count; ++r) {
            const std::uint16_t raw = u16(p, 14 + 2 * r);
            if (raw & 0x8000) continue;  // deleted, or the far end of an overflow
            const auto v = row(objects, pg, static_cast<std::uint8_t>(r));
            const auto* type = std::get_if<std::int64_t>(&v[static_cast<std::size_t>(typeCol)]);
            const auto* id = std::get_if<std::int64_t>(&v[static_cast<std::size_t>(idCol)]);
            const auto* name = std::get_if<std::u16string>(&v[static_cast<std::size_t>(nameCol)]);
            // Rows whose Type is not 1, or whose Id, Type or Name is missing or of another kind,
            // are left out.
            if (!type || !id || !name || *type != 1) continue;
            std::string n;
            // Non-ASCII characters become '?', so two names can collapse to the same string.
            for (char16_t c : *name) n.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            // Only the low 24 bits of Id are kept, and they are used as the definition page.
            out.emplace_back(n, static_cast<std::uint32_t>(*id) & 0x00FFFFFF);
        }
    }
    return out;
}

} // namespace fixture
