// TARN001: a call passing two or more positional arguments should name them.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "rules/rules.h"

namespace tarn::rules {

using namespace ast;

namespace {

// A fixed list of names, tested without comparing bytes one by one: a name of up to 24
// bytes is read as up to three overlapping little-endian words, which together with its
// length tell it from every other name. Most callees tested are not listed, and the
// binary search over text this replaces spent more than the rest of the rule on them.
class NameList {
 public:
  static constexpr size_t MaxLength = 24;

  template <size_t N>
  static constexpr NameList of(const std::array<std::string_view, N>& names) {
    static_assert(N <= Capacity);
    NameList list;
    // By length, so that a name is compared only with those as long as itself.
    for (size_t length = 0; length <= MaxLength; ++length) {
      list.first_[length] = list.count_;
      for (std::string_view name : names) {
        if (name.size() == length) list.keys_[list.count_++] = key(name);
      }
    }
    list.first_[MaxLength + 1] = list.count_;
    return list;
  }

  bool contains(std::string_view name) const {
    if (name.size() > MaxLength) return false;
    const Key wanted = key(name);
    for (size_t i = first_[name.size()]; i < first_[name.size() + 1]; ++i) {
      if (keys_[i] == wanted) return true;
    }
    return false;
  }

 private:
  static constexpr size_t Capacity = 32;
  struct Key {
    uint64_t a = 0, b = 0, c = 0;
    friend constexpr bool operator==(const Key&, const Key&) = default;
  };

  // `n` bytes from `p` as a little-endian word.
  static constexpr uint64_t word(const char* p, size_t n) {
    if (std::is_constant_evaluated() || (n != 8 && n != 4)) {
      uint64_t w = 0;
      for (size_t i = 0; i < n; ++i) w |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
      return w;
    }
    if (n == 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    }
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
  // The words cover every byte and never reach past the name: the first eight, the last
  // eight and, beyond 16 bytes, the eight after the first.
  static constexpr Key key(std::string_view name) {
    const char* p = name.data();
    const size_t n = name.size();
    if (n >= 8) return {word(p, 8), word(p + n - 8, 8), n > 16 ? word(p + 8, 8) : 0};
    if (n >= 4) return {word(p, 4), word(p + n - 4, 4), 0};
    if (n == 0) return {};
    return {word(p, 1) | (word(p + n / 2, 1) << 8) | (word(p + n - 1, 1) << 16), 0, 0};
  }

  std::array<Key, Capacity> keys_{};
  std::array<uint8_t, MaxLength + 2> first_{};
  uint8_t count_ = 0;
};

// Builtins whose positional arguments read naturally (`isinstance(x, int)`).
constexpr std::array<std::string_view, 25> ExemptBuiltinNames = {
    "abs",   "all",      "any",        "bool",  "dict",  "filter",   "float",   "getattr", "hasattr",
    "isinstance", "issubclass", "len", "list", "map",   "max",      "min",     "print",   "range",
    "reversed",   "set",        "setattr", "sorted", "str", "tuple", "zip"};

// Method names whose positional calls are idiomatic on whatever object (`d.get(k, v)`,
// query-set methods).
constexpr std::array<std::string_view, 24> ExemptMethodNames = {
    "aggregate", "alias",          "annotate",     "dates",       "datetimes",   "defer",
    "difference", "distinct",      "exclude",      "filter",      "get",         "intersection",
    "only",      "order_by",       "pop",          "prefetch_related", "replace", "select_for_update",
    "select_related", "setdefault", "union",       "update",      "values",      "values_list"};

constexpr NameList ExemptBuiltins = NameList::of(ExemptBuiltinNames);
constexpr NameList ExemptMethods = NameList::of(ExemptMethodNames);

// `a.b.c` for a chain of attributes on a name; without a name at the bottom only the
// attributes count (`get().post` is `post`). None for any other callee.
std::optional<std::string> dotted_name(const Expr& callee) {
  std::vector<std::string_view> parts;
  const Expr* node = &callee;
  while (const auto* attribute = dyn_as<Attribute>(node)) {
    parts.push_back(attribute->attr);
    node = attribute->value;
  }
  if (const auto* name = dyn_as<Name>(node)) {
    parts.push_back(name->id);
  } else if (parts.empty()) {
    return std::nullopt;
  }
  std::string joined;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (!joined.empty()) joined += '.';
    joined += *part;
  }
  return joined;
}

// The last component of the callee's dotted name, when it has one: a name's id or the
// final attribute.
std::optional<std::string_view> last_component(const Expr& callee) {
  if (const auto* name = dyn_as<Name>(&callee)) return name->id;
  if (const auto* attribute = dyn_as<Attribute>(&callee)) return attribute->attr;
  return std::nullopt;
}

bool is_exempt_builtin(const Bindings& bindings, const Call& call) {
  // Only a bare name or `builtins.NAME` can pass the builtin test, and only for its own
  // name: ask the model about that one name rather than all of the list.
  std::string_view candidate;
  if (const auto* name = dyn_as<Name>(call.func)) {
    candidate = name->id;
  } else if (const auto* attribute = dyn_as<Attribute>(call.func)) {
    candidate = attribute->attr;
  } else {
    return false;
  }
  return ExemptBuiltins.contains(candidate) && bindings.is_builtin_call(call, candidate);
}

}  // namespace

void check_call_arguments(const Checker& checker, const Call& call) {
  if (call.args.empty()) return;
  size_t first = 0;
  // The explicit receiver of an unbound call (`Base.__init__(self, a)`) is not counted.
  if (const auto* receiver = dyn_as<Name>(call.args[0])) {
    if (receiver->id == "self" || receiver->id == "cls") first = 1;
  }
  uint32_t positional = 0;
  for (size_t i = first; i < call.args.size(); ++i) {
    if (call.args[i]->kind != ExprKind::Starred) ++positional;
  }
  if (positional < 2) return;

  // Tested after the count, which is cheaper and ends most calls: either way the call is
  // left alone.
  const auto& ignore = checker.settings().tarn001_ignore;
  if (!ignore.empty()) {
    if (const auto last = last_component(*call.func)) {
      if (ignore.contains(*last) || ignore.contains(*dotted_name(*call.func))) return;
    }
  }

  if (is_exempt_builtin(checker.bindings(), call)) return;
  if (const auto* attribute = dyn_as<Attribute>(call.func)) {
    if (ExemptMethods.contains(attribute->attr)) return;
  }
  if (const auto signature = checker.bindings().resolve_function(call)) {
    // Arguments that all land on positional-only parameters cannot be named.
    if (signature->args_count == 0 || positional <= signature->posonlyargs_count) return;
  }

  constexpr std::string_view Prefix = "use keyword arguments for ";
  if (const auto last = last_component(*call.func)) {
    checker.report_at(call.range, Rule::Tarn001, with_identifier(Prefix, *last));
  } else {
    // No dotted name (`handlers[0](a, b)`): the callee's source text, on one line.
    checker.report_at(call.range, Rule::Tarn001,
                      std::string(Prefix) + quote(checker.locator().slice(call.func->range)));
  }
}

}  // namespace tarn::rules
