// The binding model of one module: scopes, bound names, function signatures, and the
// scope of each call, so a rule can resolve a called name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The finished model. It keeps its own copies of all names and holds no reference into
// the tree, so the tree may be freed once the model is built. Read-only after building.
//
// The names bound in every scope, and the functions defined there, live in one flat
// table keyed by (scope, name); the scope of every call in another, keyed by the call's
// start offset. Open addressing keeps both to one allocation each instead of one per
// name or call: on the standard library the per-node tables cost more than parsing did.
class Bindings {
 public:
  std::vector<Scope> scopes;

  // The FunctionSignature of the function the call's callee names, if it resolves to one.
  std::optional<FunctionSignature> resolve_function(const ast::Call& call) const;
  // Whether the call calls the builtin `builtin` (a bare name no enclosing scope binds, or
  // `builtins.NAME`).
  bool is_builtin_call(const ast::Call& call, std::string_view builtin) const;

  // The model's contents, one question at a time.
  bool binds(uint32_t scope, std::string_view name) const;
  std::optional<FunctionSignature> function(uint32_t scope, std::string_view name) const;
  std::vector<std::string> names(uint32_t scope) const;  // in no particular order
  std::optional<uint32_t> call_scope(TextSize call_start) const;
  size_t call_count() const { return call_count_; }

  // Building; used by build_bindings only. `clear` empties the model for another module,
  // keeping its memory, with tables sized for about the expected names and calls.
  void clear(size_t expected_names, size_t expected_calls);
  void bind(uint32_t scope, std::string_view name);
  void define(uint32_t scope, std::string_view name, FunctionSignature signature);
  void record_call(TextSize call_start, uint32_t scope);

 private:
  // An entry is live when it carries the model's current generation: emptying the model
  // for the next module is one increment, not a pass over tables sized for the largest
  // module seen so far.
  // The table holds only what a probe compares, 16 bytes a slot, so that a probe touches
  // one cache line; the rest of a name's record is read once it matched.
  struct NameEntry {
    uint32_t hash = 0;
    uint32_t generation = 0;
    uint32_t scope = 0;
    uint32_t record = 0;  // into records_
  };
  struct NameRecord {
    uint32_t name_offset = 0;  // into name_text_
    uint32_t name_length = 0;
    bool is_function = false;
    FunctionSignature signature;
  };
  struct CallEntry {
    TextSize start = 0;
    uint32_t scope = 0;
    uint32_t generation = 0;
  };
  static constexpr size_t MinNameTable = 64;
  static constexpr size_t MinCallTable = 64;

  std::string_view name_of(const NameEntry& entry) const {
    const NameRecord& record = records_[entry.record];
    return std::string_view(name_text_).substr(record.name_offset, record.name_length);
  }
  const NameRecord* find_name(uint32_t hash, uint32_t scope, std::string_view name) const;
  NameRecord& insert_name(uint32_t scope, std::string_view name);
  void grow_names();
  void grow_calls();

  std::string name_text_;             // every distinct (scope, name)'s copy, back to back
  std::vector<NameRecord> records_;    // one per distinct (scope, name)
  // Each table's first `*_slots_` entries (a power of two, at most half live) are in use.
  std::vector<NameEntry> name_table_;
  size_t name_slots_ = 0;
  size_t name_count_ = 0;
  std::vector<CallEntry> call_table_;
  size_t call_slots_ = 0;
  size_t call_count_ = 0;
  uint32_t generation_ = 1;
};

Bindings build_bindings(const ast::Module& module);
// The same into `model`, reusing the memory it holds from an earlier module.
void build_bindings(const ast::Module& module, Bindings& model);

}  // namespace tarn
