/*
 * Tests of the document selection window. The x_atti, x_regi and x_prot flags are set before
 * showing, and they decide which frames are enabled. cmdConf reads the activity, register,
 * protocol and date ranges into the x_ fields, sets x_conf and hides the window. A text that
 * cannot be converted gives one message naming the box and keeps the window open. Cancel and close
 * both leave x_conf false.
 */
#include "shell/frm_sel_d.h"

#include "platform/scripted_interaction.h"
#include "platform/widgets/txt_frmt.h"
#include "visible_layout.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

// Makes gtest print QString values as quoted text in failure output.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace exportprep;

namespace {

// Today in dd/MM/yyyy, the text both date boxes start with.
QString today() { return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")); }

TEST(SelectionWindow, ConfirmingAtOnceGivesTheStartValues)
{
    platform::ScriptedInteraction ui;
    platform::InteractionScope scope(ui);
    frmSelD w;
    w.x_atti = true; // without x_regi the activity frame stays disabled as well
    w.x_regi = false;
    w.x_prot = true;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Seleziona Documenti"));
    EXPECT_FALSE(w.fmeAtti->isEnabled());
    EXPECT_FALSE(w.fmeRegi->isEnabled());
    EXPECT_TRUE(w.fmeProt->isEnabled());
    EXPECT_TRUE(w.fmeData->isEnabled());
    EXPECT_EQ(w.txtData[0]->Text(), today());
    EXPECT_EQ(w.txtData[1]->Text(), today());
    EXPECT_EQ(w.fmeData->title(), QStringLiteral("DATA ACQUISIZIONE"));
    EXPECT_EQ(w.txtProt[1]->InputMask(), QStringLiteral("I"));
    EXPECT_EQ(w.txtProt[1]->MaxLength(), 10);
    EXPECT_EQ(w.txtData[0]->InputMask(), QStringLiteral("D"));

    w.cmdConf->click();
    EXPECT_TRUE(w.x_conf);
    EXPECT_FALSE(w.isVisible());
    // Boxes in disabled frames still yield their start values.
    EXPECT_EQ(w.x_aini, 0);
    EXPECT_EQ(w.x_afin, 9);
    EXPECT_EQ(w.x_rini, 0);
    EXPECT_EQ(w.x_rfin, 9);
    EXPECT_EQ(w.x_pini, 0.0);
    EXPECT_EQ(w.x_pfin, 9999999999.0);
    EXPECT_EQ(w.x_dini, QDate::currentDate());
    EXPECT_EQ(w.x_dfin, QDate::currentDate());
    EXPECT_TRUE(ui.messages.isEmpty());
}

// The help strip says something, in full, at the window's designed size.
TEST(SelectionWindow, TheHelpStripShowsItsAdviceWhole)
{
    const visible::ProgramFont font;
    frmSelD w;
    w.show();
    EXPECT_FALSE(w.lblHelp->text().isEmpty());
    // The label's height must hold its wrapped text at its own width, so no advice is cut off.
    EXPECT_LE(w.lblHelp->heightForWidth(w.lblHelp->width()), w.lblHelp->height());
    EXPECT_EQ(visible::faults(&w), "");
}

TEST(SelectionWindow, BothFlagsEnableActivityAndRegister)
{
    frmSelD w;
    w.x_atti = w.x_regi = true;
    w.show();
    EXPECT_TRUE(w.fmeAtti->isEnabled());
    EXPECT_TRUE(w.fmeRegi->isEnabled());
    EXPECT_FALSE(w.fmeProt->isEnabled());
    w.txtAtti[0]->SetText("2");
    w.txtRegi[1]->SetText("5");
    w.txtProt[0]->SetText("12");
    w.txtData[0]->SetText("01/02/2020");
    w.cmdConf->click();
    EXPECT_TRUE(w.x_conf);
    EXPECT_EQ(w.x_aini, 2);
    EXPECT_EQ(w.x_rfin, 5);
    EXPECT_EQ(w.x_pini, 12.0);
    // The date boxes read dd/MM/yyyy, so 01/02/2020 is the first of February.
    EXPECT_EQ(w.x_dini, QDate(2020, 2, 1));
}

TEST(SelectionWindow, UnconvertibleTextsAreRefusedAndTheWindowStaysOpen)
{
    // Each case names a box by object name, a text it cannot convert, and the words the refusal
    // must contain.
    struct Case {
        const char* box;
        const char* text;
        const char* says;
    } cases[] = {
        {"txtAtti0", "", "\"Dal N.:\" di ATTIVITA'"},
        {"txtRegi1", "", "\"Al N.:\" di REGISTRO"},
        {"txtProt1", "-", "\"Al N.:\" di PROTOCOLLO"},
        {"txtData0", "", "\"Dal:\" di DATA ACQUISIZIONE"},
        {"txtData1", "31/02/2024", "\"Al:\" di DATA ACQUISIZIONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // A fresh recorder and window for each case, so each refusal is counted on its own.
        platform::ScriptedInteraction ui;
        platform::InteractionScope scope(ui);
        frmSelD w;
        // All three flags are set so that every box is enabled.
        w.x_atti = w.x_regi = w.x_prot = true;
        w.show();
        auto* box = w.findChild<My_txtFrmt::TxtFrmt*>(c.box);
        ASSERT_NE(box, nullptr);
        const QString before = box->Text();
        box->SetText(QString::fromUtf8(c.text));
        w.cmdConf->click();
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].text.contains(QString::fromUtf8(c.says))) << ui.messages[0].text.toStdString();
        EXPECT_EQ(ui.messages[0].title, QStringLiteral("Seleziona Documenti"));
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.x_conf);
        // Put right, the same window confirms.
        box->SetText(before);
        w.cmdConf->click();
        EXPECT_TRUE(w.x_conf);
        // The count stays at 1: a valid confirmation shows no message.
        EXPECT_EQ(ui.messages.size(), 1);
    }
}

TEST(SelectionWindow, CancelAndCloseAreNotConfirmations)
{
    frmSelD a;
    a.show();
    a.cmdAnnu->click();
    EXPECT_FALSE(a.x_conf);
    EXPECT_FALSE(a.isVisible());

    frmSelD b;
    b.show();
    // Closing the window counts as no confirmation, the same as Cancel.
    b.close();
    EXPECT_FALSE(b.x_conf);
    EXPECT_FALSE(b.isVisible());
}

} // namespace
