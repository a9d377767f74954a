// The command runner under the name tests/iop/iop_wait_program_test.cpp
// includes; the runner itself is tests/support/command_runner.h. Goes when
// that test includes it from there.
#pragma once

#include "../support/command_runner.h"

namespace guest_kit_test {
using test_support::CommandResult;
using test_support::runCommand;
}  // namespace guest_kit_test
