#include "platform/ansi_codec.h"

#include <gtest/gtest.h>

using platform::fromAnsi;
using platform::toAnsi;

TEST(AnsiText, Windows1252RoundTrip)
{
    const QString text = QString::fromUtf8("€ àèéìòù ÀÈÉÌÒÙ “virgolette” ‘a’ – — … ™ ß ÿ");
    EXPECT_EQ(fromAnsi(toAnsi(text)), text);
    EXPECT_EQ(toAnsi(QString::fromUtf8("€")), QByteArray("\x80"));
    EXPECT_EQ(toAnsi(QString::fromUtf8("Ж")), QByteArray("?"));
}

// A file read and written back keeps every byte, the five unassigned ones included; the grid's
// character codes and the file codec are one table.
TEST(AnsiText, EveryByteSurvivesReadAndRewrite)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = fromAnsi(all);
    EXPECT_EQ(toAnsi(text), all);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(platform::ansiChar(b), text.at(b)) << b;
        EXPECT_EQ(platform::ansiCode(text.at(b)), b) << b;
    }
    for (const int unassigned : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(text.at(unassigned).unicode(), unassigned);
    EXPECT_EQ(text.at(0x9F), QChar(0x0178));
}
