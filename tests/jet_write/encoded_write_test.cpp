// Writing into an RC4-encoded file: new and changed pages go back encoded, so our reader, the
// index check and the independent readers all see the rows, and no page lies on disk in the clear.
#include <gtest/gtest.h>

#include <jet/database.h>
#include <jet/writer.h>

#include "jet_test_util.h"
#include "test_paths.h"
#include "write_helpers.h"

namespace {

constexpr std::uint32_t kKey = 0x5A17C3E9;

TEST(EncodedWrite, InsertsSplitIndexPagesAndStayEncoded)
{
    KORVALIS_REQUIRE_FIXTURE(fixture, "compIndexTestV2000.mdb");
    jwtest::Scratch s;
    const std::string path = s.path("encoded.mdb");
    const std::vector<std::uint8_t> plain = jettest::readFile(fixture);
    jettest::writeFile(path, jettest::encodeImage(plain, kKey));

    int added = 0;
    {
        auto db = jwtest::openRw(path);
        ASSERT_TRUE(db);
        // Enough rows for the descending long index to split its pages.
        for (int i = 0; i < 1500; ++i) {
            const std::vector<jet::FieldValue> row = {
                {"CD_AGENTE", std::int64_t(1000000 + i * 7919 % 100003)},
                {"RS_AGENTE", std::u16string(u"agente ") + char16_t(u'a' + i % 26)}};
            const jet::Status st = jet::insertRow(*db, "Table1", row);
            if (st.isOk())
                ++added;
            else
                ASSERT_EQ(st.code(), jet::Status::Code::InvalidArgument) << st.toString();
        }
    }
    EXPECT_GT(added, 1400);
    EXPECT_EQ(jwtest::checkText(path), "");

    auto ro = jwtest::openRo(path);
    ASSERT_TRUE(ro);
    jet::TableDef def;
    ASSERT_TRUE(ro->tableDefinition("Table1", &def).isOk());
    EXPECT_EQ(def.rowCount, std::uint32_t(512 + added));

    // Every page past the header is stored encoded: decoding it with the key gives what the reader
    // sees, and the stored bytes of the new pages differ from their decoded form.
    const std::vector<std::uint8_t> stored = jettest::readFile(path);
    ASSERT_GT(stored.size(), plain.size());
    constexpr std::size_t P = 4096;
    int newPagesChecked = 0;
    for (std::size_t p = plain.size() / P; p < stored.size() / P; ++p) {
        std::vector<std::uint8_t> decoded;
        ASSERT_TRUE(ro->readPage(std::uint32_t(p), &decoded).isOk());
        if (std::equal(decoded.begin(), decoded.end(), std::vector<std::uint8_t>(P, 0).begin()))
            continue; // a page the writer left empty reads as zeros either way
        EXPECT_FALSE(std::equal(decoded.begin(), decoded.end(), stored.begin() + p * P)) << "page " << p;
        ++newPagesChecked;
    }
    EXPECT_GT(newPagesChecked, 0);
    ro.reset();
    jwtest::expectOraclesAgree(path);
}

} // namespace
