// The run settings taken from the command line.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct settings {
  std::optional<std::wstring> idir;    // directory whose entries are transformed
  std::optional<std::wstring> odir;    // directory that receives the results
  std::optional<std::wstring> vdxsd;   // schema every input must satisfy
  std::optional<std::wstring> msgxsd;  // schema every result must satisfy
  std::optional<std::wstring> xslt;    // stylesheet
  std::optional<std::wstring> log;     // run log directory; absent without -t
};

using settings_ptr = std::unique_ptr<settings>;
