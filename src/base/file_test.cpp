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
    auto text = read_whole_file(path, 1 << 20, buffer);
    ASSERT_TRUE(text) << i;
    EXPECT_EQ(*text, sizes[i]) << i;
  }
}

TEST_F(ReadWholeFile, Failures) {
  std::string buffer;
  EXPECT_EQ(read_whole_file(write("big.py", std::string(11, 'x')), 10, buffer).error().message,
            "file too large");
  EXPECT_TRUE(read_whole_file(write("limit.py", std::string(10, 'x')), 10, buffer));
  EXPECT_EQ(read_whole_file(dir_, 10, buffer).error().message, system_error_text(EISDIR));
  EXPECT_EQ(read_whole_file(dir_ + "/missing.py", 10, buffer).error().message, system_error_text(ENOENT));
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
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string content(200000, 'p');
  std::thread writer([&] {
    for (size_t at = 0; at < content.size(); at += 1000) {
      ASSERT_EQ(::write(ends[1], content.data() + at, 1000), 1000);
    }
    close(ends[1]);
  });
  std::string buffer;
  auto text = read_descriptor(ends[0], 1 << 20, buffer);
  writer.join();
  close(ends[0]);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, content);
}

// A FIFO with no writer (a file swapped for one after it was found) fails at once rather
// than blocking the read for ever; so does a device.
TEST_F(ReadWholeFile, SpecialFilesFailWithoutBlocking) {
  const std::string path = dir_ + "/fifo.py";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string buffer;
  for (const std::string& special : {path, std::string("/dev/zero")}) {
    ReadStatus status;
    auto text = read_whole_file(special, 1 << 20, buffer, {}, &status);
    ASSERT_FALSE(text) << special;
    EXPECT_EQ(text.error().message, "not a regular file");
    EXPECT_EQ(status.failure, ReadFailure::NotRegular);
  }
}

// Large files are read piece by piece: one that is not UTF-8 fails at its first bad
// byte, one with a NUL keeps the text up to it, and whatever follows is still checked.
TEST_F(ReadWholeFile, LargeFilesCheckedAsTheyAreRead) {
  constexpr size_t Piece = size_t{16} << 20;
  const std::string e_acute = "\xc3\xa9";
  struct Case {
    std::string name, content;
    std::string_view error;  // "" when the read succeeds
    size_t kept;             // the size of the text read
  };
  const Case cases[] = {
      {"bad-first.py", "\xff" + std::string(Piece + 10, 'a'), "stream did not contain valid UTF-8", 0},
      {"bad-late.py", std::string(2 * Piece + 5, 'a') + "\xff" + "abc", "stream did not contain valid UTF-8",
       0},
      {"cut-sequence.py", std::string(Piece - 1, 'a') + e_acute + std::string(Piece, 'a'), "", 2 * Piece + 1},
      {"nul-first.py", std::string(1, '\0') + std::string(Piece + 10, 'a'), "", 1},
      {"nul-late.py", std::string(Piece + 7, 'a') + '\0' + std::string(Piece, 'b'), "", Piece + 8},
      // The text after a NUL is still read through, a sequence cut between its pieces too.
      {"nul-then-bad.py", std::string(1, '\0') + std::string(Piece + 10, 'a') + "\xc3",
       "stream did not contain valid UTF-8", 0},
      {"nul-then-text.py", std::string(1, '\0') + std::string(2 * Piece - 2, 'a') + e_acute + "z", "", 1},
  };
  for (const auto& c : cases) {
    std::string buffer;
    auto text = read_whole_file(write(c.name, c.content), size_t{1} << 32, buffer,
                                {.utf8 = true, .keep_to_first_nul = true});
    if (c.error.empty()) {
      ASSERT_TRUE(text) << c.name << ": " << text.error().message;
      EXPECT_EQ(text->size(), c.kept) << c.name;
      EXPECT_EQ(*text, std::string_view(c.content).substr(0, c.kept)) << c.name;
    } else {
      ASSERT_FALSE(text) << c.name;
      EXPECT_EQ(text.error().message, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarn
