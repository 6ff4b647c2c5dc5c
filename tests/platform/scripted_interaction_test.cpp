/*
 * Checks that queued answers are given out in the order they were queued. Once the queue is empty,
 * a message with only an Ok button gets Ok, while any other question throws logic_error. Each
 * message is recorded, and abortProgram throws instead of ending the process.
 */
#include "platform/scripted_interaction.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ScriptedInteraction, AnswersInOrderAndRecordsQuestions)
{
    ScriptedInteraction seam;
    InteractionScope scope(seam);
    seam.answer(MsgAnswer::Retry);
    seam.answer(MsgAnswer::Ignore);
    EXPECT_EQ(interaction().message("a", MsgButtons::AbortRetryIgnore, MsgIcon::Critical, "t"), MsgAnswer::Retry);
    EXPECT_EQ(interaction().message("b", MsgButtons::AbortRetryIgnore, MsgIcon::Critical, "t"), MsgAnswer::Ignore);
    EXPECT_EQ(interaction().message("c", MsgButtons::Ok, MsgIcon::None, "t"), MsgAnswer::Ok);
    EXPECT_THROW(interaction().message("d", MsgButtons::YesNo, MsgIcon::Question, "t"), std::logic_error);
    // Four messages are recorded, including the one that threw.
    ASSERT_EQ(seam.messages.size(), 4);
    EXPECT_EQ(seam.messages[1].text, "b");
    EXPECT_THROW(interaction().abortProgram(1), ProgramAborted);
}
