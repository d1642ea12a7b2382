// The binding model of one module: scopes, bound names, function signatures, and the
// scope of each call, so a rule can resolve a called name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/scoped_name_table.h"
#include "base/text_size.h"
#include "python/ast/ast.h"

namespace tarn {

struct FunctionSignature {
  uint32_t posonlyargs_count = 0;
  uint32_t args_count = 0;
  friend bool operator==(FunctionSignature, FunctionSignature) = default;
};

// A module, function or class body. The parent of every scope but the module's (index 0)
// is the scope that was current where its `def` or `class` stood, always a smaller index.
struct Scope {
  std::optional<uint32_t> parent;
};

// The finished model. It keeps its own copies of all names and, apart from the
// parameter lists that fixes read while the tree lives, holds no reference into the
// tree. Read-only after building.
//
// The names bound in every scope, and the functions defined there, live in one
// `ScopedNameTable` keyed by (scope, name); a pair's value is its function's index in
// the signatures, plus 1, or 0 when no `def` binds the name there.
// The scope of every call is a list sorted by the call's start offset: the walk meets
// calls in the order of the text, so recording one is an append, and a query is a
// binary search.
class Bindings {
 public:
  std::vector<Scope> scopes;

  // The FunctionSignature of the function the call's callee names, if it resolves to one.
  std::optional<FunctionSignature> resolve_function(const ast::Call& call) const {
    // Unpacked here, in the caller: an optional returned from another unit goes
    // through memory in two stores and one wider load, which stalls.
    const uint64_t packed = resolve_packed(call);
    if (packed == NoSignature) return std::nullopt;
    return FunctionSignature{static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32)};
  }
  // The parameters of that same function, read from the tree the model was built from:
  // valid only while that tree lives.
  const ast::Arguments* resolve_parameters(const ast::Call& call) const;
  // Whether the call calls the builtin `builtin` (a bare name no enclosing scope binds, or
  // `builtins.NAME`).
  bool is_builtin_call(const ast::Call& call, std::string_view builtin) const;

  // The model's contents, one question at a time.
  bool binds(uint32_t scope, std::string_view name) const;
  std::optional<FunctionSignature> function(uint32_t scope, std::string_view name) const;
  std::vector<std::string> names(uint32_t scope) const;  // in no particular order
  std::optional<uint32_t> call_scope(TextSize call_start) const;
  size_t call_count() const { return calls_.size(); }

  // Building; used by build_bindings only. `clear` empties the model for another module,
  // keeping its memory, with tables sized for about the expected names and calls.
  void clear(size_t expected_names, size_t expected_calls);
  void bind(uint32_t scope, std::string_view name);
  void define(uint32_t scope, std::string_view name, FunctionSignature signature,
              const ast::Arguments* parameters = nullptr);
  void record_call(TextSize call_start, uint32_t scope) {
    // `a.b(c).d(e)`: the outer call and then, straight after it, the inner one start
    // at `a`. They share one scope; the later one overwrites.
    if (call_start + 1 == sorted_from_) {
      calls_.back().scope = scope;
      return;
    }
    // Out of order only where a construct's parts are not walked in the order of the
    // text; `finish_calls` sorts then.
    calls_unsorted_ |= call_start < sorted_from_;
    sorted_from_ = call_start + 1;
    calls_.push_back(CallEntry{call_start, scope});
  }
  // Sorts the calls recorded out of order and keeps one entry per offset. Queries work
  // before it too, by a slower search.
  void finish_calls();

 private:
  // A signature as posonlyargs_count | args_count << 32; no function has 2^32 - 1
  // parameters of both kinds, so all ones means none.
  static constexpr uint64_t NoSignature = ~uint64_t{0};
  uint64_t resolve_packed(const ast::Call& call) const;

  struct CallEntry {
    TextSize start;
    uint32_t scope;
  };
  using NameRecord = ScopedNameTable::Record;
  // The record of the `def` the call's callee names, or null.
  const NameRecord* resolve_record(const ast::Call& call) const;

  ScopedNameTable names_;
  std::vector<FunctionSignature> signatures_;
  std::vector<const ast::Arguments*> parameters_;  // beside signatures_
  // Sorted by start, one entry per start, unless `calls_unsorted_`: then in the order
  // recorded, which `finish_calls` mends.
  std::vector<CallEntry> calls_;
  TextSize sorted_from_ = 0;  // the least start the next call may have to keep the order
  bool calls_unsorted_ = false;
};

Bindings build_bindings(const ast::Module& module);
// The same into `model`, reusing the memory it holds from an earlier module.
void build_bindings(const ast::Module& module, Bindings& model);

}  // namespace tarn
