// End-to-end runs of what --fix and --output-file do to the files they write: identity,
// permissions, links, special files, signals and the output of a failed run.
#include <signal.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <chrono>
#include <thread>

#include "harness.h"

namespace {

using namespace tarn_cli;

const std::string Blank = "def f():\n    a = 1\n\n    return a\n";
const std::string Fixed = "def f():\n    a = 1\n    return a\n";

struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Names in `dir` that a fix or a report makes while it writes.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.find(".tarn-") != std::string::npos || name.find("tarn-python-") != std::string::npos) {
      names.push_back(name);
    }
  }
  return names;
}

bool is_root() { return ::geteuid() == 0; }

// A file that is not the runner's plain own (hard links, an extended attribute, another
// owner with a setuid bit, a directory the runner may not write, a name too long for a
// temporary name beside it) is fixed in place: same inode, links, owner, mode, attributes.
TEST_F(Cli, FixWritesInPlaceWhatARenameWouldLose) {
  write("linked.py", Blank);
  fs::create_hard_link(root_ / "linked.py", root_ / "other_name.py");
  write("tagged.py", Blank);
  const bool xattrs = ::setxattr((root_ / "tagged.py").c_str(), "user.origin", "kept", 4, 0) == 0;
  if (!xattrs) std::cerr << "SKIPPED PART: the file system refuses user extended attributes\n";
  const std::string long_name = std::string(250, 'n') + ".py";
  write(long_name, Blank);
  write("plain.py", Blank);
  std::vector<std::string> files = {"linked.py", long_name, "plain.py"};
  if (xattrs) files.push_back("tagged.py");
  if (is_root()) {
    write("setuid.py", Blank);
    ASSERT_EQ(::chown((root_ / "setuid.py").c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(::chmod((root_ / "setuid.py").c_str(), 04755), 0);
    files.push_back("setuid.py");
  } else {
    std::cerr << "SKIPPED PART: a file owned by another user needs root\n";
  }
  std::vector<struct stat> before;
  for (const auto& file : files) before.push_back(status_of(root_ / file));

  std::vector<std::string> args = {"check", "--fix"};
  args.insert(args.end(), files.begin(), files.end());
  const Outcome o = run(args);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  for (size_t i = 0; i < files.size(); ++i) {
    const struct stat after = status_of(root_ / files[i]);
    EXPECT_EQ(slurp(root_ / files[i]), Fixed) << files[i];
    EXPECT_EQ(after.st_mode, before[i].st_mode) << files[i];
    EXPECT_EQ(after.st_uid, before[i].st_uid) << files[i];
    // The common file may get a new inode; every other keeps its own.
    if (files[i] != "plain.py") {
      EXPECT_EQ(after.st_ino, before[i].st_ino) << files[i];
    }
  }
  EXPECT_EQ(slurp(root_ / "other_name.py"), Fixed);
  EXPECT_EQ(status_of(root_ / "linked.py").st_nlink, 2u);
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(::getxattr((root_ / "tagged.py").c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
  EXPECT_EQ(temporaries(root_), std::vector<std::string>{});
}

// A directory the runner may not write takes the in-place path; a file the runner may not
// write is not fixed at all, whatever its directory allows.
TEST_F(Cli, FixRespectsPermissions) {
  if (!is_root()) GTEST_SKIP() << "SKIPPED: needs root to run the program as another user";
  fs::create_directories(root_ / "locked");
  write("locked/mine.py", Blank);
  ASSERT_EQ(::chown((root_ / "locked/mine.py").c_str(), Nobody, Nobody), 0);
  fs::permissions(root_ / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  const ino_t inode = status_of(root_ / "locked/mine.py").st_ino;
  const Outcome locked = run({"check", "--fix", "locked/mine.py"}, /*unprivileged=*/true);
  EXPECT_EQ(locked.err, "");
  EXPECT_EQ(locked.status, 0);
  EXPECT_EQ(slurp(root_ / "locked/mine.py"), Fixed);
  EXPECT_EQ(status_of(root_ / "locked/mine.py").st_ino, inode);

  // Read-only: 0444 in a directory everyone may write, and a file the runner may not
  // write at all. Nothing is printed as if it succeeded.
  write("ro.py", Blank);
  fs::permissions(root_ / "ro.py", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(::chown((root_ / "ro.py").c_str(), Nobody, Nobody), 0);
  write("theirs.py", Blank);
  for (const std::string format : {"text", "json"}) {
    const Outcome ro = run({"check", "--fix", "ro.py", "theirs.py", "--output-format", format}, true);
    EXPECT_EQ(ro.err,
              "error: not fixed ro.py: the file is read-only\n"
              "error: not fixed theirs.py: the file is read-only\n");
    EXPECT_EQ(ro.out, "") << format;
    EXPECT_EQ(ro.status, 2);
  }
  EXPECT_EQ(slurp(root_ / "ro.py"), Blank);
  EXPECT_EQ(slurp(root_ / "theirs.py"), Blank);
  // Root may write any file, as usual.
  EXPECT_EQ(run({"check", "--fix", "ro.py"}).status, 0);
  EXPECT_EQ(slurp(root_ / "ro.py"), Fixed);
  EXPECT_EQ(status_of(root_ / "ro.py").st_mode & 07777, 0444u);
}

// One file under two names is fixed once; a plain check still reports each name.
TEST_F(Cli, FixEachFileOnce) {
  const std::vector<std::vector<std::string>> cases = {
      {".", "a.py"}, {"./a.py", "a.py"}, {"a.py", "link.py"}, {"link.py", "./a.py"}};
  fs::create_symlink("a.py", root_ / "link.py");
  for (const auto& names : cases) {
    write("a.py", Blank);
    std::vector<std::string> args = {"check", "--fix"};
    args.insert(args.end(), names.begin(), names.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.err, "") << joined(names);
    EXPECT_EQ(o.out, "found 1 error (1 fixed, 0 remaining).\n") << joined(names);
    EXPECT_EQ(o.status, 0) << joined(names);
    EXPECT_EQ(slurp(root_ / "a.py"), Fixed);
    EXPECT_TRUE(fs::is_symlink(root_ / "link.py"));
  }
  write("a.py", Blank);
  const Outcome diff = run({"check", "--diff", "./a.py", "a.py"});
  EXPECT_EQ(diff.err, "would fix 1 error.\n");
  const Outcome check = run({"check", "./a.py", "a.py"});
  EXPECT_EQ(check.out.substr(check.out.rfind('\n', check.out.size() - 2) + 1), "found 2 errors.\n");
}

// SIGTERM or SIGINT in the middle of a fix removes the temporary files and ends the run
// as the signal does, leaving each file whole, old or new; so on both ways of writing.
TEST_F(Cli, SignalDuringFixLeavesNoTemporaryFiles) {
  // Big enough that writing and syncing it takes a while, cheap to check.
  std::string big = Blank;
  const std::string comment = "# " + std::string(98, 'c') + "\n";
  big.reserve(16u << 20);
  while (big.size() < (16u << 20)) big += comment;
  std::string fixed = Fixed + big.substr(Blank.size());
  for (const bool linked : {false, true}) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
      bool interrupted = false;
      for (int attempt = 0; attempt < 8 && !interrupted; ++attempt) {
        write("big.py", big);
        if (linked && !fs::exists(root_ / "link.py")) {
          fs::create_hard_link(root_ / "big.py", root_ / "link.py");
        }
        const pid_t pid = fork();
        if (pid == 0) {
          const int null = open("/dev/null", O_RDWR);
          if (null < 0 || chdir(root_.c_str()) != 0) _exit(120);
          dup2(null, 0), dup2(null, 1), dup2(null, 2);
          execl(program_.c_str(), program_.c_str(), "check", "--fix", "big.py", nullptr);
          _exit(122);
        }
        int status = 0;
        bool done = false;
        while (!done) {
          if (waitpid(pid, &status, WNOHANG) == pid) break;
          if (!temporaries(root_).empty()) {
            kill(pid, signal_number);
            done = true;
          } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }
        if (done) waitpid(pid, &status, 0);
        EXPECT_EQ(temporaries(root_), std::vector<std::string>{})
            << "signal " << signal_number << (linked ? " in place" : " renamed") << " status " << status;
        const std::string now = slurp(root_ / "big.py");
        EXPECT_TRUE(now == big || now == fixed) << "a half-written file, signal " << signal_number;
        if (linked) {
          EXPECT_EQ(status_of(root_ / "big.py").st_nlink, 2u);
        }
        interrupted = WIFSIGNALED(status);
        if (interrupted) {
          EXPECT_EQ(WTERMSIG(status), signal_number);
        }
      }
      EXPECT_TRUE(interrupted) << "the signal never came while a temporary file existed";
    }
  }
}

// A report file replaces only a regular file of one link that the runner owns; anything
// else is written through, as a shell's `>` would.
TEST_F(Cli, OutputFileWritesThroughWhatItMustNotReplace) {
  write("a.py", "msg = 1\n");
  const std::string report = "a.py:1:1: TARN006 - variable name `msg` is restricted\nfound 1 error.\n";
  const std::vector<std::string> check = {"check", "a.py", "--output-file"};
  const auto run_to = [&](const std::string& target) {
    auto args = check;
    args.push_back(target);
    return run(args);
  };

  // A FIFO: its reader gets the report, and it stays a FIFO.
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0644), 0);
  const int reader = ::open((root_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(run_to("fifo").status, 1);
  char buffer[4096];
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), report);
  EXPECT_TRUE(S_ISFIFO(status_of(root_ / "fifo").st_mode));

  // A symbolic link: its target gets the report.
  write("real.txt", "old\n");
  fs::create_symlink("real.txt", root_ / "link.txt");
  EXPECT_EQ(run_to("link.txt").status, 1);
  EXPECT_TRUE(fs::is_symlink(root_ / "link.txt"));
  EXPECT_EQ(slurp(root_ / "real.txt"), report);

  // A hard-linked file: both names see the report.
  write("one.txt", "old\n");
  fs::create_hard_link(root_ / "one.txt", root_ / "two.txt");
  EXPECT_EQ(run_to("one.txt").status, 1);
  EXPECT_EQ(slurp(root_ / "two.txt"), report);

  // An own file that is replaced keeps its mode.
  write("own.txt", "old\n");
  fs::permissions(root_ / "own.txt", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run_to("own.txt").status, 1);
  EXPECT_EQ(status_of(root_ / "own.txt").st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(root_ / "own.txt"), report);

  if (is_root()) {
    // A device (the null device's numbers) stays a device; another user's file keeps its
    // owner and mode.
    ASSERT_EQ(::mknod((root_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(run_to("null").status, 1);
    const struct stat device = status_of(root_ / "null");
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    EXPECT_EQ(device.st_rdev, makedev(1, 3));
    write("theirs.txt", "old\n");
    ASSERT_EQ(::chown((root_ / "theirs.txt").c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(::chmod((root_ / "theirs.txt").c_str(), 0640), 0);
    EXPECT_EQ(run_to("theirs.txt").status, 1);
    const struct stat theirs = status_of(root_ / "theirs.txt");
    EXPECT_EQ(theirs.st_uid, Nobody);
    EXPECT_EQ(theirs.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(root_ / "theirs.txt"), report);
  } else {
    std::cerr << "SKIPPED PART: a device node and another user's file need root\n";
  }
  EXPECT_EQ(temporaries(root_), std::vector<std::string>{});

  // The diff and the list of files go there too, not to standard output.
  write("b.py", Blank);
  const Outcome diff = run({"check", "--diff", "b.py", "--output-file", "diff.txt"});
  EXPECT_EQ(diff.out, "");
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(slurp(root_ / "diff.txt").rfind("--- b.py\n+++ b.py\n", 0), 0u);
  const Outcome files = run({"check", "a.py", "b.py", "--show-files", "--output-file", "files.txt"});
  EXPECT_EQ(files.out, "");
  EXPECT_EQ(slurp(root_ / "files.txt"), "a.py\nb.py\n");
}

// A fix run that failed prints nothing that reads as success; what it did fix is said
// on standard error.
TEST_F(Cli, FailedFixRunIsNoSuccess) {
  write("bad.py", "x = (\n");
  write("clean.py", "x = 1\n");
  write("fixable.py", Blank);
  for (const std::string format : {"text", "json", "json-lines"}) {
    write("fixable.py", Blank);
    const Outcome o = run({"check", "--fix", "bad.py", "clean.py", "--output-format", format});
    EXPECT_EQ(o.out, "") << format;
    EXPECT_EQ(o.err.rfind("error: bad.py: parse error", 0), 0u) << o.err;
    EXPECT_EQ(o.status, 2);
    const Outcome fixed = run({"check", "--fix", "bad.py", "fixable.py", "--output-format", format});
    EXPECT_EQ(fixed.out, "") << format;
    EXPECT_NE(fixed.err.find("\nfixed 1 error.\n"), std::string::npos) << fixed.err;
    EXPECT_EQ(slurp(root_ / "fixable.py"), Fixed);
  }
  // A disk too small for the new text (a file size limit stands in for it), on both ways
  // of writing: nothing changes, no temporary is left, no success is printed.
  std::string padded = Blank + std::string(2000, '#') + "\n";
  write("big.py", padded);
  write("linked.py", padded);
  fs::create_hard_link(root_ / "linked.py", root_ / "other.py");
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 1000;
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Outcome full = run({"check", "--fix", "big.py", "linked.py"});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(full.err,
            "error: failed to write big.py: File too large\n"
            "error: failed to write linked.py: no copy of the original could be kept: File too large\n");
  EXPECT_EQ(full.out, "");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(slurp(root_ / "big.py"), padded);
  EXPECT_EQ(slurp(root_ / "linked.py"), padded);
  EXPECT_EQ(temporaries(root_), std::vector<std::string>{});

  // Findings that remain are still reported, beside the failure.
  write("msg.py", "msg = 1\n");
  const Outcome remaining = run({"check", "--fix", "bad.py", "msg.py"});
  EXPECT_EQ(remaining.out.rfind("msg.py:1:1: TARN006", 0), 0u) << remaining.out;
  EXPECT_EQ(remaining.status, 2);
}

}  // namespace
