// Abort on the error report ends the program at once with a failure status, in a real process.
#include "core/failure_policy.h"
#include "process_run.h"

#include <gtest/gtest.h>

TEST(AbortEndsTheProgram, WithAFailureStatusRightAtTheFailedStep)
{
    for (const char* mode : {"installed", "context"}) {
        const testsupport::Ran ran = testsupport::runProcess(QStringLiteral(ABORT_PROBE), {QString::fromLatin1(mode)});
        EXPECT_EQ(ran.exitCode, core::kAbortStatus) << mode << ": " << ran.err.toStdString();
        EXPECT_NE(ran.exitCode, 0) << mode;
        EXPECT_TRUE(ran.out.contains("report: Errore 7 Memoria esaurita")) << mode << ": " << ran.out.toStdString();
        EXPECT_FALSE(ran.out.contains("went on")) << mode;
    }
}
