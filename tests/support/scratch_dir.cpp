#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace zeth2pas::testing {
namespace {

constexpr const char* kPrefix = "zeth2pas-test-";

// Made on the first call; its destructor runs as the program ends, before
// GoogleTest's own state, which was made earlier, goes away.
class Folder {
 public:
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + kPrefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      ADD_FAILURE() << "cannot make the scratch folder " << pattern << ": " << std::strerror(error);
      std::exit(1);
    }
    path_ = pattern;
  }
  ~Folder() {
    if (::testing::UnitTest::GetInstance()->Failed()) {
      std::cerr << "kept the scratch folder " << path_ << "\n";
      return;
    }
    // Only a folder of this program's own name is removed with what it
    // holds: never TMPDIR itself, whatever an edit above might leave here.
    const std::string name = std::filesystem::path(path_).filename().string();
    if (name.size() != std::strlen(kPrefix) + 6 || name.rfind(kPrefix, 0) != 0) {
      std::cerr << "not removed, not a scratch folder's name: " << path_ << "\n";
      return;
    }
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error)
      std::cerr << "cannot remove the scratch folder " << path_ << ": " << error.message() << "\n";
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& ScratchDir() {
  static const Folder folder;
  return folder.path();
}

}  // namespace zeth2pas::testing
