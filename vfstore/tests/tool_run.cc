#include "tests/tool_run.h"

#include <gtest/gtest.h>

namespace vfstore::test {

ToolRun run_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VFSTORECTL};
  argv.insert(argv.end(), args.begin(), args.end());
  ToolRun run = voicemsg::test::run(argv);
  if (!run.started) ADD_FAILURE() << "cannot start " << VFSTORECTL << ": " << run.failure;
  if (run.timed_out) ADD_FAILURE() << VFSTORECTL << " did not finish in 30 s";
  return run;
}

}  // namespace vfstore::test
