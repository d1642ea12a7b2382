// The harness of the end-to-end tests: the built program run on a tree made per test,
// with its standard output, standard error and status collected.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarn_cli {

namespace fs = std::filesystem;

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

constexpr uid_t Nobody = 65534;

inline std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out.empty() ? "(no arguments)" : out;
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarn-cli-XXXXXX";
    base_ = mkdtemp(tmpl);
    // Readable by everyone, so the program can run as an unprivileged user where a test
    // needs permissions to bite (they do not stop root).
    fs::permissions(base_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    root_ = base_ / "tree";
    fs::create_directories(root_);
    fs::permissions(root_, fs::perms::all);
    program_ = base_ / "tarn-python";
    fs::copy_file(TARN_PROGRAM, program_);
  }
  void TearDown() override {
    // Give back every permission a test took away, so the tree can be removed.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(base_, ec);
  }

  void write(const fs::path& relative, std::string_view text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Runs the program in the tree with `args`; as user nobody when `unprivileged`.
  // Standard input is empty, or `input` when given.
  // Standard input is `input` when given, else empty; standard output goes to a file, or
  // to `stdout_to` when given ("" closes it).
  Outcome run(const std::vector<std::string>& args, bool unprivileged = false,
              const std::optional<std::string>& input = std::nullopt, const char* stdout_to = nullptr) {
    const fs::path out_path = base_ / "stdout", err_path = base_ / "stderr", in_path = base_ / "stdin";
    if (input) std::ofstream(in_path, std::ios::binary) << *input;
    const pid_t pid = fork();
    if (pid == 0) {
      const char* out_target = stdout_to && *stdout_to ? stdout_to : out_path.c_str();
      const int out = open(out_target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open(input ? in_path.c_str() : "/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0 || chdir(root_.c_str()) != 0) _exit(120);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (stdout_to && !*stdout_to) close(1);
      if (unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(121);
      }
      std::vector<char*> argv{const_cast<char*>(program_.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program_.c_str(), argv.data());
      _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    return outcome;
  }

  fs::path base_, root_, program_;
};

}  // namespace tarn_cli
