// A private folder for one test, made under the system's temporary folder and removed with
// everything in it when the holder goes. The one place the tests make such folders, so that a
// project-wide helper can take its place later.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace mailmorph::tests {

class ScratchDir {
 public:
  // `tag` names the folder ("mailmorph-<tag>-XXXXXX"). Throws std::system_error when it cannot be
  // made, which fails the test that asked for it.
  explicit ScratchDir(const std::string& tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("mailmorph-" + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace mailmorph::tests
