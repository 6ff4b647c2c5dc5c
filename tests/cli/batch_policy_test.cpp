// The batch companion's failure policy: a failed step is skipped once, printed and recorded for
// the summary; no question is ever answered for the user, whatever its buttons.
#include "cli/batch_policy.h"
#include "cli/console_interaction.h"
#include "core/error_report.h"

#include <QString>
#include <gtest/gtest.h>

#include <cstdio>

using platform::AppError;
using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;

namespace {

QString readAll(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, qsizetype(n));
    return QString::fromLocal8Bit(bytes);
}

class BatchPolicyTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        std::fclose(out);
        std::fclose(err);
    }
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    cli::ConsoleInteraction console{out, err};
    cli::BatchPolicy policy{console};
};

TEST_F(BatchPolicyTest, AFailedStepIsSkippedOnceAndRecorded)
{
    int calls = 0;
    int errors = 0;
    EXPECT_FALSE(RunStep(
        policy, "frmPrep", "EspoArch", "SELECT * FROM x",
        [&] {
            ++calls;
            throw AppError(3078, "Tabella inesistente", "Microsoft JET Database Engine", 0);
        },
        &errors));
    EXPECT_EQ(calls, 1) << "retrying unattended would only fail again";
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(console.skippedSteps(), QStringList{"Errore 3078 Tabella inesistente"});
    EXPECT_EQ(console.errors(), 1);
    const QString said = readAll(err);
    EXPECT_TRUE(said.contains("nel modulo: frmPrep,\nalla routine: EspoArch,")) << said.toStdString();
    EXPECT_TRUE(said.contains("Query: SELECT * FROM x")) << said.toStdString();
    EXPECT_TRUE(readAll(out).isEmpty());
}

TEST_F(BatchPolicyTest, NoQuestionIsAnswered)
{
    // Questions reach a run's interaction, the console here: none is answered, whoever asks.
    for (MsgButtons b : {MsgButtons::YesNo, MsgButtons::YesNoCancel, MsgButtons::OkCancel, MsgButtons::RetryCancel})
        EXPECT_THROW(console.message("Continuare?", b, MsgIcon::Question, "t"), core::UnansweredQuestion) << int(b);
    // A question is a fault, not a failed step: RunStep does not skip it.
    bool after = false;
    EXPECT_THROW(RunStep(policy, "m", "r", "",
                         [&] {
                             console.message("Sovrascrivere?", MsgButtons::YesNo, MsgIcon::Question, "t");
                             after = true;
                         }),
                 core::UnansweredQuestion);
    EXPECT_FALSE(after);
    EXPECT_TRUE(console.skippedSteps().isEmpty());
    // A plain message is still only said.
    EXPECT_EQ(console.message("Fatto.", MsgButtons::Ok, MsgIcon::Information, "t"), MsgAnswer::Ok);
}

} // namespace
