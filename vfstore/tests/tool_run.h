// Runs vfstorectl for the tests through the project's bounded runner.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

namespace vfstore::test {

// status, out and err as the runner gives them; status is -1 when the run had to be killed.
using ToolRun = voicemsg::test::RunResult;

// Runs vfstorectl with `args`, reading both of its outputs; its process group is killed after 30 s.
ToolRun run_tool(const std::vector<std::string>& args);

}  // namespace vfstore::test
