#pragma once
// Common set-up of the window tests: the core set-up, and no connection, no windows and no
// scripted settings window left over.
#include "core_fixture.h"

class ShellTest : public CoreTest {
protected:
    void SetUp() override;
    void TearDown() override;
};
