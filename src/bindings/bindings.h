// The binding model of one module: scopes, bound names, function signatures, and the
// scope of each call, so a rule can resolve a called name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text_size.h"
#include "python/ast/ast.h"
#include "settings/settings.h"

namespace tarn {

struct FunctionSignature {
  uint32_t posonlyargs_count = 0;
  uint32_t args_count = 0;
};

// Keeps its own copies of names; holds no reference into the tree.
struct Scope {
  std::optional<uint32_t> parent;
  StringSet names;
  std::unordered_map<std::string, FunctionSignature, StringHash, std::equal_to<>> functions;
};

struct Bindings {
  std::vector<Scope> scopes;
  std::unordered_map<TextSize, uint32_t> call_scopes;

  std::optional<FunctionSignature> resolve_function(const ast::Call& call) const;
  bool is_builtin_call(const ast::Call& call, std::string_view builtin) const;
};

Bindings build_bindings(const ast::Module& module);

}  // namespace tarn
