// Damaged files: every impossible structure gives "database corrupt" naming what was wrong,
// never a crash, a hang or a read outside a page.
#include "jet_test_util.h"

#include "base/format.h"

#include <test_paths.h>

#include <jet/database.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

using jettest::le16;
using jettest::le32;
using jettest::putLe16;
using jettest::putLe32;
using Image = std::vector<std::uint8_t>;

namespace {

// Every page offset below is a page number times P.
constexpr std::size_t P = jet::fmt::kPageSize;

// Reads the intact fixture to find the table's definition page; on failure it records a test
// failure and returns 0.
std::uint32_t definitionPage(const std::string& path, const std::string& table)
{
    std::unique_ptr<jet::Database> db;
    EXPECT_TRUE(jet::Database::open(path, {}, &db));
    const jet::CatalogEntry* e = db ? db->findTable(table) : nullptr;
    EXPECT_NE(e, nullptr) << table;
    return e ? e->definitionPage : 0;
}

std::vector<std::uint32_t> dataPagesOf(const Image& img, std::uint32_t owner)
{
    std::vector<std::uint32_t> pages;
    // Page 0 is skipped; a page counts when its first byte is 0x01 and the le32 at offset 4 equals
    // owner.
    for (std::size_t p = 1; p < img.size() / P; ++p)
        if (img[p * P] == 0x01 && le32(img, p * P + 4) == owner)
            pages.push_back(std::uint32_t(p));
    return pages;
}

// First long-value row that points on to another row (a link of a multi-page chain).
std::size_t chainedLongValueRow(const Image& img, std::uint32_t* page, std::uint8_t* row)
{
    for (std::size_t p = 1; p < img.size() / P; ++p) {
        // Only pages whose first byte is 0x01 and that carry "LVAL" at offset 4 are searched.
        if (img[p * P] != 0x01 || std::memcmp(&img[p * P + 4], "LVAL", 4) != 0)
            continue;
        // The row count sits at offset 12 and a table of 16-bit row offsets follows from offset
        // 14; the low 13 bits (mask 0x1FFF) give where the row starts in the page.
        const std::uint16_t n = le16(img, p * P + 12);
        for (std::uint16_t r = 0; r < n; ++r) {
            const std::uint16_t off = le16(img, p * P + 14 + 2 * r) & 0x1FFF;
            // Rows fill the page from its end backwards, so a row ends where the row before it
            // starts, and row 0 ends at P.
            const std::uint16_t end = r == 0 ? P : (le16(img, p * P + 14 + 2 * (r - 1)) & 0x1FFF);
            // The row's first four bytes are the link, with the page in the upper 24 bits and the
            // row in the low 8.
            const std::uint32_t next = off ? le32(img, p * P + off) : 0;
            const std::size_t nextPage = next >> 8;
            // A full-page row pointing at a row of another long-value page: a link of a chain.
            if (off && end > off + 1000 && next != 0 && nextPage < img.size() / P &&
                std::memcmp(&img[nextPage * P + 4], "LVAL", 4) == 0) {
                *page = std::uint32_t(p);
                *row = std::uint8_t(r);
                // Returns the link's offset in the image; 0 means none was found, and no real link
                // can sit at 0 because page 0 is never searched.
                return p * P + off;
            }
        }
    }
    return 0;
}

struct Surgery {
    const char* name;
    const char* fixture;
    const char* table;
    // Damages the image in place; its second argument is the table's definition page.
    std::function<void(Image&, std::uint32_t tdef)> cut;
    const char* says; // a piece of the message
};

} // namespace

TEST(JetCorruption, ByteSurgeryGivesDatabaseCorrupt)
{
    const Surgery cases[] = {
        {"truncated after the catalog", "testV2000.mdb", "Table1", [](Image& img, std::uint32_t) { img.resize(3 * P); },
         "beyond the end of the file"},
        {"definition page of the wrong type", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t tdef) { img[tdef * P] = 0x01; }, "is not a table definition page"},
        {"definition chain loops", "testV2000.mdb", "Table2",
         [](Image& img, std::uint32_t tdef) { putLe32(img, tdef * P + 4, tdef); }, "loop in the table definition"},
        {"impossible column count", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t tdef) { putLe16(img, tdef * P + 45, 0xFFFF); }, "impossible column count"},
        {"column name longer than the definition", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t tdef) {
             const std::uint16_t cols = le16(img, tdef * P + 45);
             const std::uint32_t real = le32(img, tdef * P + 51);
             // The column count at offset 45 and the count at 51 move the write past the fixed
             // part and the column entries, where a 16-bit length gets 0xFFF0.
             putLe16(img, tdef * P + 63 + 12 * real + 25 * cols, 0xFFF0);
         },
         "lies outside the page"},
        {"row offset beyond the page", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t tdef) {
             const std::uint32_t p = dataPagesOf(img, tdef).at(0);
             // 0x1FFF is the largest offset the 13-bit mask lets through.
             putLe16(img, p * P + 14, 0x1FFF);
         },
         "outside data page"},
        {"impossible row count", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t tdef) {
             const std::uint32_t p = dataPagesOf(img, tdef).at(0);
             putLe16(img, p * P + 12, 5000);
         },
         "impossible row count"},
        {"row shorter than its column count", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t tdef) {
             const std::uint32_t p = dataPagesOf(img, tdef).at(0);
             const std::uint16_t off = le16(img, p * P + 14) & 0x1FFF;
             // The row's first 16 bits get 0x7FFF, a column count the row can't hold.
             putLe16(img, p * P + off, 0x7FFF);
         },
         "row too short"},
        {"usage map on a page beyond the file", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t tdef) { putLe32(img, tdef * P + 55, (0x00FFFF00u) | 0); },
         "beyond the end of the file"},
        {"usage map on a row that does not exist", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t tdef) {
             const std::uint32_t ptr = le32(img, tdef * P + 55);
             // Keeps the page but asks for row 0xF0, which that page lacks.
             putLe32(img, tdef * P + 55, (ptr & 0xFFFFFF00u) | 0xF0);
         },
         "missing from data page"},
        {"usage map of an unknown kind", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t tdef) {
             const std::uint32_t ptr = le32(img, tdef * P + 55);
             const std::uint32_t page = ptr >> 8;
             // Follows the pointer to the map's row and overwrites the row's first byte with 0x07.
             const std::uint16_t off = le16(img, page * P + 14 + 2 * (ptr & 0xFF)) & 0x1FFF;
             img[page * P + off] = 0x07;
         },
         "unknown kind of usage map"},
        {"long-value chain loops", "test2V2000.mdb", "MSP_PROJECTS",
         [](Image& img, std::uint32_t) {
             std::uint32_t page = 0;
             std::uint8_t row = 0;
             const std::size_t at = chainedLongValueRow(img, &page, &row);
             ASSERT_NE(at, 0u);
             // The link now points back at its own row.
             putLe32(img, at, (page << 8) | row);
         },
         "loop in the memo/OLE value chain"},
        {"long-value chain cut short", "test2V2000.mdb", "MSP_PROJECTS",
         [](Image& img, std::uint32_t) {
             std::uint32_t page = 0;
             std::uint8_t row = 0;
             const std::size_t at = chainedLongValueRow(img, &page, &row);
             ASSERT_NE(at, 0u);
             // A zero link ends the chain before the whole value is read.
             putLe32(img, at, 0);
         },
         "chain broken"},
        {"catalog page overwritten", "testV2000.mdb", "Table1",
         [](Image& img, std::uint32_t) { std::fill(img.begin() + 2 * P, img.begin() + 3 * P, 0xFF); }, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KORVALIS_REQUIRE_FIXTURE(path, c.fixture);
        Image img = jettest::readFile(path);
        // The definition page is looked up on the intact file, because the damaged copy may no
        // longer open.
        c.cut(img, definitionPage(path, c.table));
        const std::string damaged = jettest::scratchFile("damaged.mdb", img);
        // readEverything reads the whole damaged copy; each case must end in Corrupt with a
        // message containing its fragment.
        const jet::Status st = jettest::readEverything(damaged);
        EXPECT_EQ(st.code(), jet::Status::Code::Corrupt) << st.toString();
        EXPECT_EQ(st.error(), jet::Status::Error::Corrupt);
        EXPECT_NE(st.message().find(c.says), std::string::npos) << st.message();
    }
}

// Random damage: any outcome is fine except a crash or a hang (the fuzz run adds the sanitizers).
TEST(JetCorruption, RandomDamageNeverCrashes)
{
    // A fixed seed makes every run damage the same bytes.
    std::mt19937 rng(20240601);
    int failures = 0, runs = 0;
    for (const char* name : {"testV2000.mdb", "test2V2000.mdb", "overflowTestV2000.mdb", "delColTestV2000.mdb"}) {
        KORVALIS_REQUIRE_FIXTURE(path, name);
        const Image original = jettest::readFile(path);
        const std::string damaged = jettest::scratchDir() + "/damaged.mdb";
        // Only the first pages matter most (catalog, definitions): damage them more often.
        const std::size_t span = std::min(original.size(), 40 * P);
        for (int round = 0; round < 60; ++round) {
            Image img = original;
            // Each round writes 1 to 20 random bytes at offsets from P upward, so page 0 is never
            // touched.
            const int hits = 1 + int(rng() % 20);
            for (int h = 0; h < hits; ++h)
                img[P + rng() % (span - P)] = std::uint8_t(rng());
            jettest::writeFile(damaged, img);
            const jet::Status st = jettest::readEverything(damaged);
            ++runs;
            // Many rounds still read without error; a failing round only has to carry a non-OK
            // code and a message.
            if (!st) {
                ++failures;
                EXPECT_NE(st.code(), jet::Status::Code::Ok);
                EXPECT_FALSE(st.message().empty());
            }
        }
    }
    // The number of failing rounds is recorded for the report, not checked.
    RecordProperty("failures", failures);
    EXPECT_GT(runs, 0);
}
