// Discovery on small trees built per test: exclusions, links, ordering, duplicates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "run/run.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarn-discover-XXXXXX";
    root_ = mkdtemp(tmpl);
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  static void touch(const fs::path& path) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path) << "";
  }
  static Strings discover(const Strings& paths) {
    auto files = discover_files(paths);
    EXPECT_TRUE(files.ok()) << (files.ok() ? "" : files.error().display());
    return files.ok() ? *files : Strings{};
  }
  static std::string failure(const Strings& paths) {
    auto files = discover_files(paths);
    return files.ok() ? "(no error)" : files.error().display();
  }

  fs::path root_, old_cwd_;
};

TEST_F(Discovery, ExclusionsAndExtensions) {
  for (const char* p : {"a.py",
                        ".hidden.py",
                        "..py",
                        "b.PY",
                        "c.pyi",
                        "d.py.bak",
                        ".py",
                        "py",
                        "README.md",
                        ".cache/x.py",
                        ".git/x.py",
                        ".hg/x.py",
                        ".svn/x.py",
                        ".tox/x.py",
                        "venv/x.py",
                        ".venv/x.py",
                        "__pycache__/x.py",
                        "node_modules/x.py",
                        "build/x.py",
                        "_venv/x.py",
                        "pkg/.venv/x.py",
                        "pkg/sub/deep.py",
                        "x.py/inner.py"}) {
    touch(p);
  }
  // A file named like an excluded directory is skipped too.
  touch("pkg/venv");
  EXPECT_EQ(discover({"."}), (Strings{"./..py", "./.hidden.py", "./_venv/x.py", "./a.py", "./build/x.py",
                                      "./pkg/sub/deep.py", "./x.py/inner.py"}));
  // The root itself is never excluded, but what is below it still is.
  touch(".venv/__pycache__/y.py");
  EXPECT_EQ(discover({".venv"}), (Strings{".venv/x.py"}));
  EXPECT_EQ(discover({".venv/"}), (Strings{".venv/x.py"}));
  EXPECT_EQ(discover({"README.md"}), Strings{});
  EXPECT_EQ(discover({"b.PY", ".cache/x.py"}), (Strings{".cache/x.py"}));  // named files: only the extension
}

TEST_F(Discovery, SymbolicLinks) {
  touch("real/a.py");
  touch("target.py");
  fs::create_symlink("target.py", "link.py");
  fs::create_directories("walked");
  fs::create_symlink("../target.py", "walked/link.py");
  fs::create_symlink("../real", "walked/dirlink");
  fs::create_symlink("../real", "walked/.dotlink");
  fs::create_symlink("missing.py", "walked/dangling.py");
  fs::create_symlink("real", "rootlink");
  EXPECT_EQ(discover({"link.py"}), Strings{"link.py"});         // named: followed
  EXPECT_EQ(discover({"walked"}), Strings{});                   // below a root: never followed
  EXPECT_EQ(discover({"rootlink"}), Strings{"rootlink/a.py"});  // a linked root is walked
  EXPECT_EQ(failure({"walked/dangling.py"}), "path does not exist: walked/dangling.py");
}

TEST_F(Discovery, OrderingAndDuplicates) {
  touch("pkg/mod.py");
  touch("pkg.py");
  touch("a.py");
  touch("b.py");
  EXPECT_EQ(discover({"pkg.py", "pkg"}), (Strings{"pkg/mod.py", "pkg.py"}));
  EXPECT_EQ(discover({"a.py", "./b.py"}), (Strings{"./b.py", "a.py"}));
  EXPECT_EQ(discover({"a.py", "a.py"}), Strings{"a.py"});
  EXPECT_EQ(discover({".", "./b.py"}), (Strings{"./a.py", "./b.py", "./pkg/mod.py", "./pkg.py"}));
  EXPECT_EQ(discover({"a.py", "./a.py"}), (Strings{"./a.py", "a.py"}));
  // Of equal paths the first discovered is kept, with its own spelling.
  EXPECT_EQ(discover({"pkg//mod.py", "pkg/./mod.py", "pkg"}), Strings{"pkg//mod.py"});
}

TEST_F(Discovery, ErrorsStopAtTheFirstBadPath) {
  touch("a.py");
  EXPECT_EQ(failure({"a.py", "missing.py", "also-missing"}), "path does not exist: missing.py");
  EXPECT_EQ(failure({"bad\xff"}), "path does not exist: bad\xEF\xBF\xBD");
  EXPECT_EQ(failure({"a.py/x"}), "path does not exist: a.py/x");  // a file as a directory
}

TEST_F(Discovery, SpecialFilesAndNames) {
  ASSERT_EQ(mkfifo("fifo.py", 0644), 0);
  touch("dir/ok.py");
  ASSERT_EQ(mkfifo("dir/pipe.py", 0644), 0);
  touch("\xff.py");                             // not UTF-8: never a Python file
  touch("\xff/inner.py");                       // but such a directory is walked
  touch(".\xff/inner.py");                      // and a non-UTF-8 name is never excluded
  EXPECT_EQ(discover({"fifo.py"}), Strings{});  // neither checked nor walked, and never opened
  EXPECT_EQ(discover({"."}), (Strings{"./.\xff/inner.py", "./dir/ok.py", "./\xff/inner.py"}));
}

TEST_F(Discovery, EmptyAndDeepTrees) {
  fs::create_directories("empty");
  EXPECT_EQ(discover({"empty"}), Strings{});
  // Deeper than any recursion would survive comfortably.
  std::string deep = "d";
  for (int i = 0; i < 300; ++i) deep += "/d";
  fs::create_directories(deep);
  touch(deep + "/x.py");
  EXPECT_EQ(discover({"d"}), Strings{deep + "/x.py"});
}

}  // namespace
}  // namespace tarn
