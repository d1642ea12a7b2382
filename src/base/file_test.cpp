#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace tarn {
namespace {

class ReadWholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarn-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
};

// One reused buffer across files of every size: each view is exactly its file, whether
// the buffer is longer than the file or must grow for it.
TEST_F(ReadWholeFile, ReusedBufferGivesEachFileExactly) {
  const std::string sizes[] = {std::string(100000, 'a'), "", "x = 1\n", std::string(4096, 'b'),
                               std::string(4097, 'c')};
  std::string buffer;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const std::string path = write("f" + std::to_string(i) + ".py", sizes[i]);
    bool regular = false;
    auto text = read_whole_file(path, 1 << 20, buffer, &regular);
    ASSERT_TRUE(text) << i;
    EXPECT_EQ(*text, sizes[i]) << i;
    EXPECT_TRUE(regular);
  }
}

TEST_F(ReadWholeFile, Failures) {
  std::string buffer;
  EXPECT_EQ(read_whole_file(write("big.py", std::string(11, 'x')), 10, buffer).error().message,
            "file too large");
  EXPECT_TRUE(read_whole_file(write("limit.py", std::string(10, 'x')), 10, buffer));
  EXPECT_EQ(read_whole_file(dir_, 10, buffer).error().message, system_error_text(EISDIR));
  EXPECT_EQ(read_whole_file(dir_ + "/missing.py", 10, buffer).error().message,
            system_error_text(ENOENT));
}

// Paths around the length that still fits the stack copy, in directories nested for it.
TEST_F(ReadWholeFile, PathsShortAndLong) {
  std::string buffer;
  for (size_t length : {510, 511, 512, 513, 1500}) {
    std::string dir = dir_;
    while (dir.size() + 1 + 10 < length) {
      dir += "/" + std::string(std::min<size_t>(100, length - dir.size() - 1 - 10), 'd');
      mkdir(dir.c_str(), 0700);
    }
    const std::string name = std::string(length - dir.size() - 1, 'f');
    const std::string path = dir + "/" + name;
    ASSERT_EQ(path.size(), length);
    std::ofstream(path, std::ios::binary) << "x = " << length << "\n";
    auto text = read_whole_file(path, 1 << 20, buffer);
    ASSERT_TRUE(text) << length << ": " << text.error().message;
    EXPECT_EQ(*text, "x = " + std::to_string(length) + "\n");
    EXPECT_TRUE(is_regular_file(path)) << length;
    EXPECT_FALSE(is_regular_file(dir)) << length;
  }
}

// A pipe reports no size and reads short long before its end.
TEST_F(ReadWholeFile, PipeIsReadToItsEnd) {
  const std::string path = dir_ + "/fifo.py";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const std::string content(200000, 'p');
  std::thread writer([&] {
    std::ofstream out(path, std::ios::binary);
    for (size_t at = 0; at < content.size(); at += 1000) out << content.substr(at, 1000) << std::flush;
  });
  std::string buffer;
  bool regular = true;
  auto text = read_whole_file(path, 1 << 20, buffer, &regular);
  writer.join();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, content);
  EXPECT_FALSE(regular);
}

}  // namespace
}  // namespace tarn
