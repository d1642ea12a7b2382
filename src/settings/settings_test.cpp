#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tarn {
namespace {

std::string codes_of(RuleSet set) {
  std::string out;
  for (size_t i = 0; i < RuleCodes.size(); ++i) {
    if (set.contains(static_cast<Rule>(i))) out += RuleCodes[i].substr(6);  // last digit
  }
  return out;
}

// Every rule of the table, as codes_of writes it: a new rule is on by default.
const std::string All = codes_of(RuleSet::all());
// All but the rules whose last digits are given.
std::string all_but(std::string_view digits) {
  std::string out;
  for (const char c : All) {
    if (digits.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(Selection, CodesFor) {
  struct Case {
    std::string_view selector, want;
  };
  const Case cases[] = {
      {"ALL", All}, {"all", ""}, {"All", ""},      {"TARN006", "6"},        {"tarn006", "6"}, {"TaRn00", All},
      {"", All},    {"T", All},  {"TARN0011", ""}, {"TARN001,TARN002", ""}, {" TARN001", ""}, {"E501", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(codes_of(codes_for(c.selector)), c.want) << c.selector;
}

TEST(Selection, ResolveRules) {
  struct Case {
    const char* name;
    RuleSelection file, cli;
    std::string want;
  };
  const Case cases[] = {
      {"nothing anywhere", {}, {}, All},
      {"cli select replaces file select", {Strings{"TARN001"}, {}, {}}, {Strings{"TARN006"}, {}, {}}, "6"},
      {"file extend and ignore still apply",
       {Strings{"TARN001"}, {"TARN002"}, {"TARN006"}},
       {Strings{"TARN00"}, {}, {}},
       all_but("6")},
      {"empty file select", {Strings{}, {}, {}}, {}, ""},
      {"empty select plus extend", {Strings{}, {"TARN007"}, {}}, {}, "7"},
      {"ignore prefix", {}, {std::nullopt, {}, {"TARN00"}}, ""},
      {"ignore ALL", {}, {Strings{"ALL"}, {}, {"ALL"}}, ""},
      {"file ignore beats cli select", {std::nullopt, {}, {"TARN005"}}, {Strings{"TARN005"}, {}, {}}, ""},
      {"lower-case select", {}, {Strings{"tarn003"}, {}, {}}, "3"},
      {"lower-case all names nothing", {}, {Strings{"all"}, {}, {}}, ""},
      {"extend on everything", {}, {std::nullopt, {"TARN008"}, {}}, All},
      {"ignores after extensions", {}, {std::nullopt, {"TARN001"}, {"TARN00"}}, ""},
      {"cli extend adds to file select", {Strings{"TARN002"}, {}, {}}, {std::nullopt, {"tarn004"}, {}}, "24"},
      {"duplicates", {}, {Strings{"TARN001", "TARN001"}, {}, {"tarn002"}}, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(codes_of(resolve_rules(c.file, c.cli)), c.want) << c.name;
}

// A scratch directory per test, entered as the working directory so relative paths
// behave as they do for a user.
class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarn-settings-XXXXXX";
    root_ = mkdtemp(tmpl);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(root_);
  }
  static void write(const std::string& path, std::string_view text) {
    std::filesystem::create_directories(
        std::filesystem::path(path).parent_path().empty() ? "." : std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The names TARN006 reports: the listed ones, and `msg` unless allowed.
  static std::string restricted(const Settings& s) {
    std::vector<std::string> names(s.restricted_names.begin(), s.restricted_names.end());
    if (!s.allow_msg && !s.restricted_names.contains("msg")) names.push_back("msg");
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + ",";
    return out;
  }

  std::filesystem::path root_, old_cwd_;
};

TEST_F(SettingsFiles, DefaultsWithoutAFile) {
  write("src/a.py", "");
  const Settings s = resolve_settings("src/a.py", {});
  EXPECT_EQ(codes_of(s.enabled_rules), All);
  EXPECT_EQ(restricted(s), "msg,");
  EXPECT_TRUE(s.tarn001_ignore.empty());
  EXPECT_TRUE(s.exclude_tests);
}

TEST_F(SettingsFiles, EveryOption) {
  write("pyproject.toml", R"(
[tool.tarn-python.lint]
select = ["TARN00"]
extend-select = []
ignore = ["TARN002", "tarn003"]
unknown = 1

[tool.tarn-python.tarn001]
ignore = ["print", "dict", "print"]

[tool.tarn-python.tarn006]
names = ["data", "info"]

[tool.tarn-python.tarn007]
exclude_tests = false

[tool.tarn-python.tarn002]
whatever = "x"
)");
  write("a.py", "");
  const Settings s = resolve_settings("a.py", {});
  EXPECT_EQ(codes_of(s.enabled_rules), all_but("23"));
  EXPECT_EQ(s.tarn001_ignore.size(), 2u);
  EXPECT_TRUE(s.tarn001_ignore.contains("print"));
  EXPECT_EQ(restricted(s), "data,info,msg,");
  EXPECT_FALSE(s.exclude_tests);
  // The command line's select replaces the file's, the file's ignore stays.
  const Settings cli = resolve_settings("a.py", {Strings{"TARN002", "TARN006"}, {}, {}});
  EXPECT_EQ(codes_of(cli.enabled_rules), "6");
}

TEST_F(SettingsFiles, NearestFileWinsEvenWhenUnusable) {
  write("pyproject.toml", "[tool.tarn-python.lint]\nselect = [\"TARN001\"]\n");
  write("src/pyproject.toml", "[project]\nname = \"x\"\n");  // no tool table: defaults
  write("src/pkg/a.py", "");
  write("b.py", "");
  EXPECT_EQ(codes_of(resolve_settings("src/pkg/a.py", {}).enabled_rules), All);
  EXPECT_EQ(codes_of(resolve_settings("b.py", {}).enabled_rules), "1");
  EXPECT_EQ(codes_of(resolve_settings("./b.py", {}).enabled_rules), "1");
  // A relative path never looks above the working directory; an absolute one does.
  std::filesystem::current_path("src/pkg");
  EXPECT_EQ(codes_of(resolve_settings("a.py", {}).enabled_rules), All);
  write("c.py", "");
  std::filesystem::remove(root_ / "src/pyproject.toml");
  EXPECT_EQ(codes_of(resolve_settings("c.py", {}).enabled_rules), All);
  EXPECT_EQ(codes_of(resolve_settings((root_ / "src/pkg/c.py").string(), {}).enabled_rules), "1");
  EXPECT_EQ(codes_of(resolve_settings("../../b.py", {}).enabled_rules), "1");
}

TEST_F(SettingsFiles, DirectoryIsSkippedAndLinkIsFollowed) {
  write("real.toml", "[tool.tarn-python.lint]\nselect = [\"TARN003\"]\n");
  write("pyproject.toml", "[tool.tarn-python.lint]\nselect = [\"TARN001\"]\n");
  std::filesystem::create_directories("a/pyproject.toml");
  write("a/x.py", "");
  write("b/x.py", "");
  std::filesystem::create_symlink("../real.toml", "b/pyproject.toml");
  EXPECT_EQ(codes_of(resolve_settings("a/x.py", {}).enabled_rules), "1");
  EXPECT_EQ(codes_of(resolve_settings("b/x.py", {}).enabled_rules), "3");
}

// A FIFO where the configuration was found (swapped in after the look) counts as
// missing and never blocks the search.
TEST_F(SettingsFiles, FifoCountsAsMissing) {
  write("pyproject.toml", "[tool.tarn-python.lint]\nselect = [\"TARN001\"]\n");
  write("a/x.py", "");
  ASSERT_EQ(mkfifo("a/pyproject.toml", 0600), 0);
  EXPECT_EQ(codes_of(resolve_settings("a/x.py", {}).enabled_rules), "1");
}

// Identical configuration text is parsed once, wherever it is found, and gives the same
// settings as its first parse; a changed file is parsed again as it now is.
TEST_F(SettingsFiles, SameTextParsedOnce) {
  const std::string doc =
      "[tool.tarn-python.lint]\nselect = [\"TARN00\"]\nignore = [\"TARN002\"]\n"
      "[tool.tarn-python.tarn001]\nignore = [\"print\"]\n"
      "[tool.tarn-python.tarn006]\nnames = [\"data\"]\nallow_msg = true\n"
      "[tool.tarn-python.tarn007]\nexclude_tests = false\n# memo test\n";
  const auto same = [](const Settings& a, const Settings& b) {
    return a.enabled_rules == b.enabled_rules && restricted(a) == restricted(b) &&
           a.tarn001_ignore.size() == b.tarn001_ignore.size() && a.tarn001_ignore.contains("print") &&
           b.tarn001_ignore.contains("print") && a.exclude_tests == b.exclude_tests;
  };
  write("p/pyproject.toml", doc);
  write("q/pyproject.toml", doc);
  write("p/a.py", "");
  write("q/b.py", "");
  const size_t before = pyproject_parse_count();
  const Settings first = resolve_settings("p/a.py", {});
  EXPECT_EQ(codes_of(first.enabled_rules), all_but("2"));
  EXPECT_EQ(restricted(first), "data,");
  EXPECT_FALSE(first.exclude_tests);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(same(resolve_settings("p/a.py", {}), first));
    EXPECT_TRUE(same(resolve_settings("q/b.py", {}), first));
  }
  EXPECT_EQ(pyproject_parse_count() - before, 1u);
  // The same length, one byte changed: not the same text.
  std::string edited = doc;
  edited[edited.find("exclude_tests = false")] = 'E';
  edited.replace(edited.find("false"), 5, "true ");
  write("q/pyproject.toml", edited);
  EXPECT_TRUE(resolve_settings("q/b.py", {}).exclude_tests);
  EXPECT_EQ(pyproject_parse_count() - before, 2u);
}

TEST_F(SettingsFiles, BrokenFilesGiveDefaults) {
  const std::string_view documents[] = {
      "not toml at all [",
      "[tool.tarn-python.lint]\nselect = \"TARN001\"\n",
      "[tool.tarn-python.lint]\nselect = [\"TARN001\", 2]\n",
      "[tool.tarn-python.tarn007]\nexclude_tests = \"false\"\n",
      "[tool.tarn-python.tarn006]\nallow_msg = 1\n",
      "[tool.tarn-python]\nlint = [\"TARN001\"]\n",
      "[tool]\ntarn-python = 3\n",
      "tool = \"x\"\n",
      "[tool.tarn-python.lint]\nselect = [\"TARN001\"]\nselect = [\"TARN002\"]\n",  // key twice
      "[tool.tarn_python.lint]\nselect = []\n",                                     // wrong table name
      "[tool.tarn-python.lint]\nselect = [\"TARN001\"]\n\xff\n",                    // not UTF-8
      "[tool.tarn-python.tarn006]\nallow_msg = true\n[tool.tarn-python.tarn007]\nexclude_tests = 0\n",
  };
  write("a.py", "");
  for (const auto doc : documents) {
    write("pyproject.toml", doc);
    const Settings s = resolve_settings("a.py", {});
    EXPECT_EQ(codes_of(s.enabled_rules), All) << doc;
    EXPECT_EQ(restricted(s), "msg,") << doc;
    EXPECT_TRUE(s.exclude_tests) << doc;
  }
}

TEST_F(SettingsFiles, MissingKeysKeepTheirDefaults) {
  struct Case {
    std::string_view doc, rules, names;
    bool exclude_tests;
  };
  const Case cases[] = {
      {"[tool.tarn-python.lint]\nselect = []\n", "", "msg,", true},
      {"[tool.tarn-python.lint]\nselct = []\nextend_select = [\"X\"]\n", All, "msg,", true},
      {"[tool.tarn-python.tarn006]\nnames = [\"data\"]\n", All, "data,msg,", true},
      {"[tool.tarn-python.tarn006]\nnames = [\"data\"]\nallow_msg = true\n", All, "data,", true},
      {"[tool.tarn-python.tarn007]\n", All, "msg,", true},
      {"[tool.tarn-python]\n", All, "msg,", true},
      // TOML 1.1: an inline table over several lines with a trailing comma.
      {"[tool]\ntarn-python = {\n  lint = { select = [\"TARN004\"] },\n}\n", "4", "msg,", true},
      // TOML 1.1: \x escapes and \e.
      {"[tool.tarn-python.tarn006]\nnames = [\"d\\x61ta\", \"\\e\"]\n", All, "\x1b,data,msg,", true},
  };
  write("a.py", "");
  for (const auto& c : cases) {
    write("pyproject.toml", c.doc);
    const Settings s = resolve_settings("a.py", {});
    EXPECT_EQ(codes_of(s.enabled_rules), c.rules) << c.doc;
    EXPECT_EQ(restricted(s), c.names) << c.doc;
    EXPECT_EQ(s.exclude_tests, c.exclude_tests) << c.doc;
  }
}

}  // namespace
}  // namespace tarn
