// The rules' names and descriptions as the reports show them.
#include <array>

#include "report/writers.h"

namespace tarn::report {
namespace {

struct RuleText {
  std::string_view name;
  std::string_view summary;
};

constexpr std::array<RuleText, 8> Texts = {{
    {"keyword-arguments", "a call with two or more positional arguments that should use keyword arguments"},
    {"mixed-literal-order",
     "a list, tuple, set or dict-key display mixing numbers and words not ordered numbers first, each "
     "group ascending"},
    {"numeric-literal-order", "a display of numbers not in ascending order"},
    {"word-literal-order", "a display of words (strings and bare names) not in ascending order"},
    {"keyword-only-order", "keyword-only parameters not in ascending name order"},
    {"restricted-name", "a binding of a restricted variable name (by default `msg`)"},
    {"blank-line-in-function", "a blank line inside a function body"},
    {"blank-line-between-class-attributes", "a blank line between consecutive attribute assignments of a class body"},
}};

// A registry that has grown past this list gives its new rules no text here.
const RuleText* text_of(std::string_view code) {
  const auto rule = rule_of(code);
  return rule && static_cast<size_t>(*rule) < Texts.size() ? &Texts[static_cast<size_t>(*rule)] : nullptr;
}

}  // namespace

std::string_view rule_name(std::string_view code) {
  const RuleText* text = text_of(code);
  return text ? text->name : std::string_view();
}

std::string_view rule_summary(std::string_view code) {
  const RuleText* text = text_of(code);
  return text ? text->summary : std::string_view();
}

std::string_view rule_explanation(std::string_view code) { return rule_summary(code); }

}  // namespace tarn::report
