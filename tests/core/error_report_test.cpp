// GestErro's text, caption and results; the Retry / Ignore / Abort rule.
#include "core_fixture.h"

#include "core/error_report.h"

#include <cerrno>

using platform::AppError;
using platform::MsgAnswer;

TEST_F(CoreTest, GestErroTextWithoutQuery)
{
    // The arguments are the number, the description, the source and the DLL error number shown on
    // the last line of the message.
    const AppError e(3024, "Impossibile trovare il file", "DAO.Workspace", 2);
    // Queues the button the scripted interaction presses for the next message; Ignore gives the
    // result 2.
    seam.answer(MsgAnswer::Ignore);
    EXPECT_EQ(GestErro("lbComGen", "OpenForm", "", e), 2);
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_EQ(seam.messages[0].text, "Errore 3024 Impossibile trovare il file\r\n"
                                     "nel modulo: lbComGen,\r\n"
                                     "alla routine: OpenForm,\r\n"
                                     "generato da: DAO.Workspace,\r\n"
                                     "errore DLL: 2");
    EXPECT_EQ(seam.messages[0].title, "put_KORVALIS: Errore non previsto.");
    EXPECT_EQ(seam.messages[0].icon, platform::MsgIcon::Critical);
    EXPECT_EQ(seam.messages[0].buttons, platform::MsgButtons::AbortRetryIgnore);
}

TEST_F(CoreTest, GestErroTextWithQuery)
{
    const AppError e(-2147217900, "Errore di sintassi", "Microsoft JET Database Engine", 0);
    seam.answer(MsgAnswer::Retry);
    // Retry gives 1, and a query that is not blank adds a sixth line, with a comma closing the
    // fifth.
    EXPECT_EQ(GestErro("frmCopy", "CreaCopy", "SELECT * FROM AREE", e), 1);
    EXPECT_EQ(seam.messages[0].text, "Errore -2147217900 Errore di sintassi\r\n"
                                     "nel modulo: frmCopy,\r\n"
                                     "alla routine: CreaCopy,\r\n"
                                     "generato da: Microsoft JET Database Engine,\r\n"
                                     "errore DLL: 0,\r\n"
                                     "Query: SELECT * FROM AREE");
}

TEST_F(CoreTest, GestErroQueryOfBlanksGivesFiveLines)
{
    const AppError e(5, "x", "y", 0);
    seam.answer(MsgAnswer::Abort);
    // A query made only of blanks counts as none, so no Query line is added; Abort gives 0.
    EXPECT_EQ(GestErro("m", "r", "   ", e), 0);
    EXPECT_EQ(seam.messages[0].text.split("\r\n").size(), 5);
    EXPECT_FALSE(seam.messages[0].text.contains("Query"));
}

TEST_F(CoreTest, GestErroAcceptsEmptyTexts)
{
    const AppError e(0, "", "", 0);
    seam.answer(MsgAnswer::Retry);
    EXPECT_EQ(GestErro("", "", "", e), 1);
    // Empty texts are shown as they are, so the separators stay and the message keeps its five
    // lines.
    EXPECT_EQ(seam.messages[0].text,
              "Errore 0 \r\nnel modulo: ,\r\nalla routine: ,\r\ngenerato da: ,\r\nerrore DLL: 0");
}

TEST_F(CoreTest, GestErroResults)
{
    const AppError e(1, "d", "s", 0);
    // The four answers are used in order, one for each of the four calls below.
    seam.answer(MsgAnswer::Retry);
    seam.answer(MsgAnswer::Ignore);
    seam.answer(MsgAnswer::Abort);
    seam.answer(MsgAnswer::Cancel); // anything else counts as Abort
    EXPECT_EQ(GestErro("m", "r", "", e), GestErroRetry);
    EXPECT_EQ(GestErro("m", "r", "", e), GestErroIgnore);
    EXPECT_EQ(GestErro("m", "r", "", e), GestErroAbort);
    EXPECT_EQ(GestErro("m", "r", "", e), GestErroAbort);
}

TEST_F(CoreTest, ErroreDllShowsErrno)
{
    // Built without a DLL number, the error shows errno on its last line instead, and the report
    // clears errno afterwards.
    errno = ENOENT;
    const AppError e(53, "Impossibile trovare il file", "put_KORVALIS");
    seam.answer(MsgAnswer::Ignore);
    GestErro("m", "r", "", e);
    EXPECT_TRUE(seam.messages[0].text.endsWith(QString("errore DLL: %1").arg(ENOENT)));
    EXPECT_EQ(errno, 0) << "the current error is cleared once reported";
}

TEST_F(CoreTest, GestErroNeverShowsAPassword)
{
    const AppError e(-2147217843, "Password non valida", "Microsoft JET Database Engine", 0);
    seam.answer(MsgAnswer::Ignore);
    // The query holds a connection string that carries a password, and the message has to show it
    // masked.
    GestErro("m", "r", "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=vorteplix47;", e);
    EXPECT_FALSE(seam.messages[0].text.contains("vorteplix47"));
    // Only the value after "PWD=", up to the semicolon, is replaced with four asterisks; the other
    // pairs keep their values.
    EXPECT_EQ(maskSecrets("Data Source=x;PWD=abc;User=u"), "Data Source=x;PWD=****;User=u");
}

TEST_F(CoreTest, RunStepRetriesIgnoresAndAborts)
{
    int calls = 0;
    seam.answer(MsgAnswer::Retry);
    // The step throws only on its first call, so after Retry the second call succeeds and RunStep
    // returns true.
    EXPECT_TRUE(RunStep("m", "r", "", [&] {
        if (++calls == 1)
            throw AppError(7, "memoria", "s", 0);
    }));
    EXPECT_EQ(calls, 2);

    seam.answer(MsgAnswer::Ignore);
    bool after = false;
    // After Ignore, RunStep returns false instead of throwing, so the caller carries on.
    EXPECT_FALSE(RunStep("m", "r", "", [&] { throw AppError(7, "memoria", "s", 0); }));
    after = true;
    EXPECT_TRUE(after);

    seam.answer(MsgAnswer::Abort);
    // After Abort, the interaction records one abort with kAbortStatus and the call ends with
    // ProgramAborted.
    EXPECT_THROW(RunStep("m", "r", "", [&] { throw AppError(7, "memoria", "s", 0); }), platform::ProgramAborted);
    EXPECT_EQ(seam.aborts, 1);
    EXPECT_EQ(seam.abortStatus, core::kAbortStatus);
    EXPECT_NE(core::kAbortStatus, 0) << "Abort is no success";
    // One message for each failing call, three in all; the successful retry adds none.
    EXPECT_EQ(seam.messages.size(), 3);
}

// A step under a policy its caller chose: the policy alone decides, the interaction is never
// asked, and a fault that is not the program's error (a question nobody may answer) is not
// retried or skipped but ends the step's caller.
TEST_F(CoreTest, RunStepFollowsTheGivenPolicyAndPassesFaultsThrough)
{
    // Records each failure as "module routine query number" and answers from a queue, which has to
    // hold one answer for each failure expected.
    struct Scripted : core::FailurePolicy {
        QList<GestErroResult> answers;
        QStringList seen;
        GestErroResult stepFailed(const QString& module, const QString& routine, const QString& query,
                                  const AppError& error) override
        {
            seen << QStringLiteral("%1 %2 %3 %4").arg(module, routine, query).arg(error.number());
            return answers.takeFirst();
        }
        [[noreturn]] void abort() override { throw platform::ProgramAborted(); }
    } policy;
    // Retry, then Ignore: the step runs twice and fails twice, and RunStep returns false.
    policy.answers = {GestErroRetry, GestErroIgnore};
    int calls = 0, errors = 0;
    EXPECT_FALSE(RunStep(
        policy, "m", "r", "q",
        [&] {
            ++calls;
            throw AppError(3265, "Elemento non trovato", "s", 0);
        },
        &errors));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(policy.seen, (QStringList{"m r q 3265", "m r q 3265"}));
    // The policy answered every failure, so the interaction showed nothing.
    EXPECT_TRUE(seam.messages.isEmpty());

    calls = 0;
    EXPECT_THROW(RunStep(policy, "m", "r", "",
                         [&] {
                             ++calls;
                             // UnansweredQuestion bypasses the policy and leaves RunStep after the
                             // first call.
                             throw core::UnansweredQuestion("Continuare?");
                         }),
                 core::UnansweredQuestion);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(policy.seen.size(), 2) << "a fault is no failed step";
}

// Only the one expected failure is passed over; any other reaches the caller.
TEST_F(CoreTest, PassOverErrorPassesOverOnlyItsNumber)
{
    // Returns true when the action completes, false when it throws the given number, and rethrows
    // any other AppError.
    EXPECT_TRUE(platform::PassOverError(3265, [] {}));
    EXPECT_FALSE(platform::PassOverError(3265, [] { throw AppError(3265, "Elemento non trovato", "s", 0); }));
    EXPECT_THROW(platform::PassOverError(3265, [] { throw AppError(6, "Overflow", "s", 0); }), AppError);
}
