// Builds a module's binding model in one walk, and answers the two questions the
// keyword-argument rule asks about a call.
#include "bindings/bindings.h"

#include <cassert>
#include <cstdint>

namespace tarn {
namespace {

// FNV-1a: names are short, and this is cheaper than a general-purpose string hash there.
uint32_t hash_name(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// Fibonacci hashing spreads both keys over the high bits, which the slot takes.
size_t slot_of(uint64_t name_hash, uint32_t scope) {
  const uint64_t mixed = (name_hash ^ (uint64_t{scope} * 0x9E3779B97F4A7C15ull)) * 0xff51afd7ed558ccdull;
  return static_cast<size_t>(mixed >> 32);
}

size_t slot_of(TextSize offset) {
  return static_cast<size_t>((uint64_t{offset} * 0x9E3779B97F4A7C15ull) >> 32);
}

// Moves the live entries of a table's first `slots` into a fresh table twice as large
// (or `minimum` to start), by linear probing from each entry's home slot.
template <typename Entry, typename HomeSlot>
void grow_table(std::vector<Entry>& table, size_t& slots, size_t minimum, uint32_t generation,
                HomeSlot home_slot) {
  const size_t grown = slots == 0 ? minimum : slots * 2;
  std::vector<Entry> fresh(grown);
  const size_t mask = grown - 1;
  for (size_t i = 0; i < slots; ++i) {
    const Entry& entry = table[i];
    if (entry.generation != generation) continue;
    size_t slot = home_slot(entry) & mask;
    while (fresh[slot].generation == generation) slot = (slot + 1) & mask;
    fresh[slot] = entry;
  }
  table = std::move(fresh);
  slots = grown;
}

using namespace ast;

// The name an import alias binds: `import a.b.c` binds `a`, `import a.b as c` binds `c`.
std::string_view alias_binding(const Alias& alias) {
  if (alias.asname) return *alias.asname;
  return alias.name.substr(0, alias.name.find('.'));
}

// One walk over the tree, recording into `model`. Only statements bind; expressions are
// walked only to record the scope of every call they hold. Recursion depth follows the
// tree's, which the parser bounds; the frames stay small (no locals beyond pointers).
class Builder {
 public:
  explicit Builder(Bindings& model) : model_(model) {}

  void visit_body(List<Stmt> body) {
    for (const Stmt* stmt : body) visit_stmt(*stmt);
  }

 private:
  void bind(std::string_view name) { model_.bind(current_, name); }

  // Appends a scope under the current one and makes it current; returns the old index.
  uint32_t enter_scope() {
    const uint32_t previous = current_;
    model_.scopes.push_back(Scope{previous});
    current_ = static_cast<uint32_t>(model_.scopes.size() - 1);
    return previous;
  }

  void visit_stmt(const Stmt& stmt);
  void visit_function(const FunctionDef& node);
  void visit_expr(const Expr& expr) {
    // Names and constants, about half of all expressions, hold no call: settled here
    // without a call.
    if (expr.kind == ExprKind::Name || expr.kind == ExprKind::Constant) return;
    visit_compound(expr);
  }
  void visit_compound(const Expr& expr);
  void visit_exprs(List<Expr> exprs) {
    for (const Expr* expr : exprs) visit_expr(*expr);
  }
  void visit_optional(const Expr* expr) {
    if (expr != nullptr) visit_expr(*expr);
  }
  void visit_type_params(List<TypeParam> params) {
    for (const TypeParam* param : params) {
      // Only a TypeVar has a child (its bound); no type-parameter name is bound.
      if (const auto* type_var = dyn_as<TypeVar>(param)) visit_optional(type_var->bound);
    }
  }

  Bindings& model_;
  uint32_t current_ = 0;
};

void Builder::visit_function(const FunctionDef& node) {
  const Arguments& args = *node.args;
  bind(node.name);
  const FunctionSignature signature{static_cast<uint32_t>(args.posonlyargs.size()),
                                    static_cast<uint32_t>(args.args.size())};
  // A later definition of the same name in the same scope replaces the earlier one.
  model_.define(current_, node.name, signature);
  visit_exprs(node.decorator_list);
  visit_optional(node.returns);
  visit_type_params(node.type_params);

  const uint32_t previous = enter_scope();
  for (const Arg* arg : args.posonlyargs) bind(arg->arg);
  for (const Arg* arg : args.args) bind(arg->arg);
  for (const Arg* arg : args.kwonlyargs) bind(arg->arg);
  if (args.vararg != nullptr) bind(args.vararg->arg);
  if (args.kwarg != nullptr) bind(args.kwarg->arg);
  // Annotations and defaults are not walked: calls there stay without a scope entry.
  visit_body(node.body);
  current_ = previous;
}

void Builder::visit_stmt(const Stmt& stmt) {
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef:
      visit_function(as<FunctionDef>(stmt));
      return;
    case StmtKind::ClassDef: {
      const auto& node = as<ClassDef>(stmt);
      bind(node.name);
      visit_exprs(node.bases);
      visit_exprs(node.decorator_list);
      visit_type_params(node.type_params);
      const uint32_t previous = enter_scope();
      visit_body(node.body);
      current_ = previous;
      return;  // class keywords (metaclass=...) are not walked
    }
    case StmtKind::Return:
      visit_optional(as<Return>(stmt).value);
      return;
    case StmtKind::Delete:
      visit_exprs(as<Delete>(stmt).targets);
      return;
    case StmtKind::Assign: {
      const auto& node = as<Assign>(stmt);
      // Only plain names bind: `a, b = ...` and `a.b = ...` bind nothing.
      for (const Expr* target : node.targets) {
        if (const auto* name = dyn_as<Name>(target)) bind(name->id);
      }
      visit_exprs(node.targets);
      visit_expr(*node.value);
      return;
    }
    case StmtKind::TypeAlias: {
      const auto& node = as<TypeAlias>(stmt);
      visit_expr(*node.name);
      visit_type_params(node.type_params);
      visit_expr(*node.value);
      return;
    }
    case StmtKind::AugAssign: {
      const auto& node = as<AugAssign>(stmt);
      visit_expr(*node.target);
      visit_expr(*node.value);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& node = as<AnnAssign>(stmt);
      if (const auto* name = dyn_as<Name>(node.target)) bind(name->id);
      visit_expr(*node.target);
      visit_expr(*node.annotation);
      visit_optional(node.value);
      return;
    }
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& node = as<For>(stmt);
      visit_expr(*node.target);
      visit_expr(*node.iter);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::While: {
      const auto& node = as<While>(stmt);
      visit_expr(*node.test);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::If: {
      const auto& node = as<If>(stmt);
      visit_expr(*node.test);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::With:
    case StmtKind::AsyncWith:
      // The items (context expressions and `as` targets) are not walked.
      visit_body(as<With>(stmt).body);
      return;
    case StmtKind::Match:
      // Cases are not walked: nothing inside a `case` is recorded.
      visit_expr(*as<Match>(stmt).subject);
      return;
    case StmtKind::Raise: {
      const auto& node = as<Raise>(stmt);
      visit_optional(node.exc);
      visit_optional(node.cause);
      return;
    }
    case StmtKind::Try:
    case StmtKind::TryStar: {
      const auto& node = as<Try>(stmt);
      visit_body(node.body);
      for (const ExceptHandler* handler : node.handlers) {
        visit_optional(handler->type);
        visit_body(handler->body);
      }
      visit_body(node.orelse);
      visit_body(node.finalbody);
      return;
    }
    case StmtKind::Assert: {
      const auto& node = as<Assert>(stmt);
      visit_expr(*node.test);
      visit_optional(node.msg);
      return;
    }
    case StmtKind::Import:
      for (const Alias* alias : as<Import>(stmt).names) bind(alias_binding(*alias));
      return;
    case StmtKind::ImportFrom:
      for (const Alias* alias : as<ImportFrom>(stmt).names) {
        if (alias->name != "*") bind(alias_binding(*alias));
      }
      return;
    case StmtKind::Expr:
      visit_expr(*as<ExprStmt>(stmt).value);
      return;
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      return;
  }
}

void Builder::visit_compound(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::Call: {
      const auto& node = as<Call>(expr);
      // A later call at the same offset (`f(a)(b)`) overwrites; both share one scope.
      model_.record_call(node.range.start, current_);
      visit_expr(*node.func);
      visit_exprs(node.args);
      return;  // keyword values are not walked
    }
    case ExprKind::BoolOp:
      visit_exprs(as<BoolOp>(expr).values);
      return;
    case ExprKind::NamedExpr: {
      const auto& node = as<NamedExpr>(expr);
      visit_expr(*node.target);
      visit_expr(*node.value);
      return;
    }
    case ExprKind::BinOp: {
      const auto& node = as<BinOp>(expr);
      visit_expr(*node.left);
      visit_expr(*node.right);
      return;
    }
    case ExprKind::UnaryOp:
      visit_expr(*as<UnaryOp>(expr).operand);
      return;
    case ExprKind::Lambda:
      // A lambda opens no scope, and its parameters and defaults are not walked.
      visit_expr(*as<Lambda>(expr).body);
      return;
    case ExprKind::IfExp: {
      const auto& node = as<IfExp>(expr);
      visit_expr(*node.test);
      visit_expr(*node.body);
      visit_expr(*node.orelse);
      return;
    }
    case ExprKind::Dict: {
      const auto& node = as<Dict>(expr);
      for (const Expr* key : node.keys) visit_optional(key);
      visit_exprs(node.values);
      return;
    }
    case ExprKind::Set:
      visit_exprs(as<Set>(expr).elts);
      return;
    case ExprKind::List:
      visit_exprs(as<ListExpr>(expr).elts);
      return;
    case ExprKind::Tuple:
      visit_exprs(as<Tuple>(expr).elts);
      return;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      // Comprehensions open no scope and their generators are not walked.
      visit_expr(*as<ListComp>(expr).elt);
      return;
    case ExprKind::DictComp: {
      const auto& node = as<DictComp>(expr);
      visit_expr(*node.key);
      visit_expr(*node.value);
      return;
    }
    case ExprKind::Await:
      visit_expr(*as<Await>(expr).value);
      return;
    case ExprKind::Yield:
      visit_optional(as<Yield>(expr).value);
      return;
    case ExprKind::YieldFrom:
      visit_expr(*as<YieldFrom>(expr).value);
      return;
    case ExprKind::Starred:
      visit_expr(*as<Starred>(expr).value);
      return;
    case ExprKind::Attribute:
      visit_expr(*as<Attribute>(expr).value);
      return;
    case ExprKind::Compare: {
      const auto& node = as<Compare>(expr);
      visit_expr(*node.left);
      visit_exprs(node.comparators);
      return;
    }
    case ExprKind::FormattedValue: {
      const auto& node = as<FormattedValue>(expr);
      visit_expr(*node.value);
      visit_optional(node.format_spec);
      return;
    }
    case ExprKind::JoinedStr:
      visit_exprs(as<JoinedStr>(expr).values);
      return;
    case ExprKind::Subscript: {
      const auto& node = as<Subscript>(expr);
      visit_expr(*node.value);
      visit_expr(*node.slice);
      return;
    }
    case ExprKind::Slice: {
      const auto& node = as<Slice>(expr);
      visit_optional(node.lower);
      visit_optional(node.upper);
      visit_optional(node.step);
      return;
    }
    case ExprKind::Constant:
    case ExprKind::Name:
      return;
  }
}

}  // namespace

Bindings build_bindings(const ast::Module& module) {
  Bindings model;
  build_bindings(module, model);
  return model;
}

void build_bindings(const ast::Module& module, Bindings& model) {
  // The standard library binds a name every 126 bytes and makes a call every 101 (251,040
  // names and 311,896 calls in 31.7 MB, 2026-12-16). Tables sized near that, at most half
  // full, rarely grow, and stay small enough to stay in cache; a denser file grows them.
  const size_t source_size = module.body.empty() ? 0 : module.body.back()->range.end;
  model.clear(source_size / 110, source_size / 90);
  model.scopes.emplace_back();  // the module scope, index 0, without a parent
  Builder builder(model);
  builder.visit_body(module.body);
}

namespace {

size_t table_size_for(size_t expected, size_t minimum) {
  size_t size = minimum;
  while (size < expected * 2) size *= 2;
  return size;
}

}  // namespace

void Bindings::clear(size_t expected_names, size_t expected_calls) {
  scopes.clear();
  name_text_.clear();
  records_.clear();
  name_count_ = 0;
  call_count_ = 0;
  if (++generation_ == 0) {
    // After four billion modules every stale entry would look live again.
    for (NameEntry& entry : name_table_) entry.generation = 0;
    for (CallEntry& entry : call_table_) entry.generation = 0;
    generation_ = 1;
  }
  name_slots_ = table_size_for(expected_names, MinNameTable);
  call_slots_ = table_size_for(expected_calls, MinCallTable);
  // Entries added here carry generation 0, which is never current.
  if (name_table_.size() < name_slots_) name_table_.resize(name_slots_);
  if (call_table_.size() < call_slots_) call_table_.resize(call_slots_);
}

std::optional<FunctionSignature> Bindings::resolve_function(const ast::Call& call) const {
  const auto* name = ast::dyn_as<ast::Name>(call.func);
  if (name == nullptr) return std::nullopt;
  std::optional<uint32_t> scope = call_scope(call.range.start);
  const uint32_t hash = hash_name(name->id);
  while (scope) {
    // One entry per name and scope, marked when a `def` of that name stands there: a
    // definition wins over any other binding of the same name in the same scope.
    if (const NameRecord* entry = find_name(hash, *scope, name->id)) {
      if (entry->is_function) return entry->signature;
      return std::nullopt;
    }
    scope = scopes[*scope].parent;
  }
  return std::nullopt;
}

bool Bindings::is_builtin_call(const ast::Call& call, std::string_view builtin) const {
  if (const auto* attribute = ast::dyn_as<ast::Attribute>(call.func)) {
    // `builtins.len(...)`: whether `builtins` is itself rebound is not examined.
    const auto* object = ast::dyn_as<ast::Name>(attribute->value);
    return attribute->attr == builtin && object != nullptr && object->id == "builtins";
  }
  const auto* name = ast::dyn_as<ast::Name>(call.func);
  if (name == nullptr || name->id != builtin) return false;
  std::optional<uint32_t> scope = call_scope(call.range.start);
  // A call the walk never reached (a default, a `with` item, a `case`) has no scope to
  // examine, so its name alone decides.
  const uint32_t hash = hash_name(builtin);
  while (scope) {
    if (find_name(hash, *scope, builtin) != nullptr) return false;
    scope = scopes[*scope].parent;
  }
  return true;
}

bool Bindings::binds(uint32_t scope, std::string_view name) const {
  return find_name(hash_name(name), scope, name) != nullptr;
}

std::optional<FunctionSignature> Bindings::function(uint32_t scope, std::string_view name) const {
  const NameRecord* entry = find_name(hash_name(name), scope, name);
  if (entry == nullptr || !entry->is_function) return std::nullopt;
  return entry->signature;
}

std::vector<std::string> Bindings::names(uint32_t scope) const {
  std::vector<std::string> out;
  for (size_t slot = 0; slot < name_slots_; ++slot) {
    const NameEntry& entry = name_table_[slot];
    if (entry.generation == generation_ && entry.scope == scope) out.emplace_back(name_of(entry));
  }
  return out;
}

const Bindings::NameRecord* Bindings::find_name(uint32_t hash, uint32_t scope,
                                               std::string_view name) const {
  if (name_slots_ == 0) return nullptr;
  const size_t mask = name_slots_ - 1;
  for (size_t slot = slot_of(hash, scope) & mask;; slot = (slot + 1) & mask) {
    const NameEntry& entry = name_table_[slot];
    if (entry.generation != generation_) return nullptr;
    if (entry.hash == hash && entry.scope == scope && name_of(entry) == name) {
      return &records_[entry.record];
    }
  }
}

Bindings::NameRecord& Bindings::insert_name(uint32_t scope, std::string_view name) {
  if ((name_count_ + 1) * 2 > name_slots_) grow_names();
  const uint32_t hash = hash_name(name);
  const size_t mask = name_slots_ - 1;
  for (size_t slot = slot_of(hash, scope) & mask;; slot = (slot + 1) & mask) {
    NameEntry& entry = name_table_[slot];
    if (entry.generation != generation_) {
      entry = NameEntry{hash, generation_, scope, static_cast<uint32_t>(records_.size())};
      records_.push_back(NameRecord{static_cast<uint32_t>(name_text_.size()),
                                    static_cast<uint32_t>(name.size()), false, FunctionSignature{}});
      name_text_.append(name);
      ++name_count_;
      return records_.back();
    }
    if (entry.hash == hash && entry.scope == scope && name_of(entry) == name) {
      return records_[entry.record];
    }
  }
}

void Bindings::grow_names() {
  grow_table(name_table_, name_slots_, MinNameTable, generation_,
             [](const NameEntry& entry) { return slot_of(entry.hash, entry.scope); });
}

void Bindings::bind(uint32_t scope, std::string_view name) { insert_name(scope, name); }

void Bindings::define(uint32_t scope, std::string_view name, FunctionSignature signature) {
  NameRecord& record = insert_name(scope, name);
  record.is_function = true;
  record.signature = signature;
}

std::optional<uint32_t> Bindings::call_scope(TextSize call_start) const {
  if (call_slots_ == 0) return std::nullopt;
  const size_t mask = call_slots_ - 1;
  for (size_t slot = slot_of(call_start) & mask;; slot = (slot + 1) & mask) {
    const CallEntry& entry = call_table_[slot];
    if (entry.generation != generation_) return std::nullopt;
    if (entry.start == call_start) return entry.scope;
  }
}

void Bindings::record_call(TextSize call_start, uint32_t scope) {
  if ((call_count_ + 1) * 2 > call_slots_) grow_calls();
  const size_t mask = call_slots_ - 1;
  for (size_t slot = slot_of(call_start) & mask;; slot = (slot + 1) & mask) {
    CallEntry& entry = call_table_[slot];
    if (entry.generation != generation_) {
      entry = CallEntry{call_start, scope, generation_};
      ++call_count_;
      return;
    }
    if (entry.start == call_start) {
      // `f(a)(b)`: the later call at the same offset overwrites; both share one scope.
      entry.scope = scope;
      return;
    }
  }
}

void Bindings::grow_calls() {
  grow_table(call_table_, call_slots_, MinCallTable, generation_,
             [](const CallEntry& entry) { return slot_of(entry.start); });
}

}  // namespace tarn
