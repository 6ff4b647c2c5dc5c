// The folder of a document.
#include "db/archive_lists.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(CartDocs, GroupFolderOfFiveHundredRecords)
{
    const QString sep = QDir::separator();
    const QString base = QStringLiteral("/dati/DOC/A1") + sep;
    const std::pair<double, const char*> cases[] = {
        {0, "00000000"},    {499, "00000000"},          {499.9, "00000000"},          {500, "00000001"},
        {1234, "00000002"}, {4999999999.0, "09999999"}, {50000000000.0, "100000000"},
    };
    for (const auto& [record, group] : cases)
        EXPECT_EQ(CartDocs(base, record), base + QLatin1String(group) + sep) << record;
    // The base is used as given, with no separator added.
    EXPECT_EQ(CartDocs(QStringLiteral("base"), 1234), QStringLiteral("base00000002") + sep);
}
