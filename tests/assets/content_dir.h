#pragma once
// A throw-away content root for tests: files are written under a fresh temporary folder and the
// asset database points at it for the test's lifetime.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <unistd.h>

#include "platform/assets/assets.h"

namespace av::testing {

class ContentDir {
 public:
  using Files = std::map<std::string, std::string>;
  ContentDir(std::initializer_list<std::pair<const std::string, std::string>> files) : ContentDir(Files(files)) {}
  explicit ContentDir(const Files& files = {}) {
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("av_assets_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    for (auto& [path, text] : files) Write(path, text);
    Assets::Get().SetRoot(root_);
  }
  ~ContentDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    Assets::Get().SetRoot("content");
  }
  void Write(const std::string& relative, const std::string& text) {
    const auto file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace av::testing
