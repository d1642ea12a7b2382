// Memory a parse reuses from the one before: the parser's working stacks and what it has
// looked up once. The caller owns it (the pipeline's Workspace, one per worker), and the
// tree never points into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python/ast/ast.h"

namespace tarn::python {

// A branch of an if/elif chain, kept until the chain's end is known: every If of the
// chain ends where the last block ends, so the nodes are built after the whole chain.
struct IfBranch {
  TextSize start;
  const ast::Expr* test;
  ast::List<ast::Stmt> body;
};

// Child lists that only statements gather; each level of the parse finishes its own
// suffix, like the expression stacks.
struct StatementLists {
  std::vector<const ast::WithItem*> with_items;
  std::vector<const ast::ExceptHandler*> handlers;
  std::vector<const ast::MatchCase*> cases;
  std::vector<const ast::Alias*> aliases;
  std::vector<const ast::TypeParam*> type_params;
  std::vector<IfBranch> branches;

  void clear() {
    with_items.clear();
    handlers.clear();
    cases.clear();
    aliases.clear();
    type_params.clear();
    branches.clear();
  }
};

// The stacks a parse gathers child lists on before copying them into the arena. Fresh
// ones would grow again from nothing in every file.
struct ParseStacks {
  std::vector<const ast::Expr*> exprs;
  std::vector<const ast::Stmt*> stmts;
  std::vector<const ast::Pattern*> patterns;
  std::vector<const ast::Keyword*> keywords;
  std::vector<const ast::Arg*> args;
  std::vector<ast::Identifier> names;
  std::vector<const ast::Comprehension*> comprehensions;
  std::vector<ast::CmpOp> cmpops;
  std::string string;
  StatementLists statements;
};

// The answers of \N{...} lookups, kept from file to file: ICU finds a name by reading
// through its whole table of names, some hundred thousand instructions, and the same few
// names recur across a project's files. An answer depends only on the name, so keeping it
// changes nothing a file sees. Bounded, so that text made of invented names cannot grow
// it without limit.
class CharacterNames {
 public:
  static constexpr size_t MaxRemembered = 4096;

  // The remembered answer for an upper-case name, if it was looked up before.
  const std::optional<uint32_t>* find(std::string_view upper_name) const {
    auto it = remembered_.find(std::string(upper_name));
    return it == remembered_.end() ? nullptr : &it->second;
  }
  void remember(std::string_view upper_name, std::optional<uint32_t> code_point) {
    if (remembered_.size() < MaxRemembered) remembered_.emplace(upper_name, code_point);
  }
  size_t size() const { return remembered_.size(); }

 private:
  std::unordered_map<std::string, std::optional<uint32_t>> remembered_;
};

}  // namespace tarn::python
