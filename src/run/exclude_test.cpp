// Glob matching of exclusion patterns: stars, classes, escapes and directory patterns.
#include "run/exclude.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(Glob, Matches) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.py", "a.py", true},
      {"*.py", "dir/a.py", false},
      {"*", "", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?.py", "ab.py", false},
      {"?", "/", false},
      {"a?c", "abc", true},
      {"**", "a/b/c", true},
      {"**/x.py", "x.py", true},
      {"**/x.py", "a/b/x.py", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "ab", false},
      {"a/**", "a/b/c", true},
      {"a**b", "a/b", false},
      {"a**b", "axxb", true},
      {"[abc].py", "b.py", true},
      {"[!abc].py", "b.py", false},
      {"[^abc].py", "d.py", true},
      {"[a-c]", "d", false},
      {"[]x]", "]", true},
      {"[a-]", "-", true},
      {"[", "[", true},
      {"x[/]y", "x/y", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\[b]", "a[b]", true},
      {"caf\xc3\xa9.py", "caf\xc3\xa9.py", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
  // Many stars against a long miss stay quick.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*a*b", std::string(4000, 'a')));
}

TEST(Exclude, DirectoryPatternsAndNamedPaths) {
  std::vector<ExcludePattern> patterns;
  for (const char* text : {"build/", "/docs", "gen/*.py"}) patterns.push_back(*ExcludePattern::parse(text));
  const Exclusions exclusions(std::move(patterns));
  EXPECT_TRUE(exclusions.matches("pkg/build", "build", true));
  EXPECT_FALSE(exclusions.matches("pkg/build", "build", false));
  EXPECT_TRUE(exclusions.matches("docs", "docs", true));
  EXPECT_FALSE(exclusions.matches("pkg/docs", "docs", true));
  EXPECT_TRUE(exclusions.matches("gen/a.py", "a.py", false));
  EXPECT_FALSE(exclusions.matches("src/gen/a.py", "a.py", false));
  EXPECT_TRUE(exclusions.excludes_named("./pkg/build/x.py", false));
  EXPECT_TRUE(exclusions.excludes_named("gen/a.py", false));
  EXPECT_TRUE(exclusions.excludes_named("docs/", true));
  EXPECT_FALSE(exclusions.excludes_named("src/a.py", false));
  EXPECT_FALSE(ExcludePattern::parse("!x").ok());
  EXPECT_FALSE(ExcludePattern::parse("").ok());
  EXPECT_FALSE(ExcludePattern::parse("/").ok());
}

}  // namespace
}  // namespace tarn
