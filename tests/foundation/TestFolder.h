/*
 * Gives a test that derives from the fixture a directory of its own, made in SetUp and deleted
 * with its contents in TearDown. Both share root, so paths are to be built only between the two
 * calls.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh folder under the temporary directory for one test, removed afterwards.
class TestFolder : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The low 24 bits of the clock's tick count make it unlikely that a repeated run meets a
    // folder left by an earlier one.
    std::string name = std::string("Quirn_") + info->test_suite_name() + "_" + info->name() + "_" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffff);
    root = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(root);
  }
  void TearDown() override {
    // With an error code, a failed removal, such as of a file still open, is dropped instead of
    // thrown.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // The UTF-8 path of `relative` inside the folder, with backslashes.
  std::string path(const std::string &relative = "") const {
    std::string out = root.u8string();
    if (!relative.empty())
      out += "\\" + relative;
    for (char &c : out)
      if (c == '/')
        c = '\\';
    return out;
  }
  static void writeFile(const std::string &file, const std::string &content) {
    // Binary mode keeps "\n" from becoming "\r\n" on Windows.
    std::ofstream out(std::filesystem::u8path(file), std::ios::binary);
    out << content;
  }
  static std::string readFile(const std::string &file) {
    std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::filesystem::path root;
};
