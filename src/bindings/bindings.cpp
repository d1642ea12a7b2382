// Builds a module's binding model in one walk, and answers the two questions the
// keyword-argument rule asks about a call.
#include "bindings/bindings.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "base/search.h"
#include "python/ast/children.h"
#include "python/ast/walk_trace.h"

namespace tarn {

// A name as the tables see it: its first 16 bytes as two little-endian words, zero
// beyond its end, and for a longer name a hash of the rest. Loaded once per name and
// reused for every scope a query walks through. The loads overlap rather than run past
// the name: a name views the source text and may end at the end of its buffer.
struct Bindings::NameKey {
  uint64_t head[2];
  uint64_t tail_hash;  // 0 for names of 16 bytes or fewer
  uint32_t length;
  const char* data;

  explicit NameKey(std::string_view name)
      : head{0, 0}, tail_hash(0), length(static_cast<uint32_t>(name.size())), data(name.data()) {
    const char* p = name.data();
    const size_t n = name.size();
    if (n >= 8) {
      head[0] = load64(p);
      if (n >= 16) {
        head[1] = load64(p + 8);
      } else if (n > 8) {
        // The last eight bytes, shifted down past the ones head[0] already holds.
        head[1] = load64(p + n - 8) >> (8 * (16 - n));
      }
      for (size_t i = 16; i < n; i += 8) {
        // Words from byte 16 on; the last one overlaps the one before rather than read
        // past the end.
        const uint64_t word = load64(p + (i + 8 <= n ? i : n - 8));
        tail_hash = (tail_hash ^ word) * 0x9E3779B97F4A7C15ull + 1;
      }
    } else if (n >= 4) {
      const uint64_t low = load32(p);
      const uint64_t high = load32(p + n - 4);
      head[0] = low | (high << (8 * (n - 4)));
    } else if (n > 0) {
      const auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
      head[0] = byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
    }
  }

  // 64 bits from one 128-bit product: cheap, and every input bit reaches the top half,
  // whose high bits pick the slot.
  uint64_t hash(uint32_t scope) const {
    const uint64_t a = head[0] ^ 0x243F6A8885A308D3ull ^ (uint64_t{scope} * 0x9E3779B97F4A7C15ull);
    const uint64_t b = head[1] ^ tail_hash ^ 0x13198A2E03707344ull ^ length;
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
  }

  static uint64_t load64(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }
  static uint32_t load32(const char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
  }
};

namespace {

using namespace ast;

// One walk over the tree, recording into `model`. Only statements bind; expressions are
// walked only to record the scope of every call they hold. Children are taken in the
// order of the text (decorators first, a dict's keys and values in turn), which leaves
// the model as any other order would but meets the calls by increasing offset, so each
// is appended to a sorted list. Recursion depth follows the tree's, which the parser
// bounds; the frames stay small (no locals beyond pointers).
class Builder {
 public:
  explicit Builder(Bindings& model) : model_(model) {}

  void visit_body(List<Stmt> body) {
    for (const Stmt* stmt : body) visit_stmt(*stmt);
  }

 private:
  void bind(std::string_view name) { model_.bind(current_, name); }
  void bind(const Arg& arg) {
    TARN_WALK_ENTERED(arg);
    bind(arg.arg);
  }

  // Appends a scope under the current one and makes it current; returns the old index.
  uint32_t enter_scope() {
    const uint32_t previous = current_;
    model_.scopes.push_back(Scope{previous});
    current_ = static_cast<uint32_t>(model_.scopes.size() - 1);
    return previous;
  }

  void visit_stmt(const Stmt& stmt);
  void visit_function(const FunctionDef& node);
  // Inside an expression nothing binds and no scope opens, so its children are walked
  // as the child protocol gives them: that took 192k fewer instructions (0.08% of the
  // check of 600 stdlib files, callgrind) than the switch of its own it replaced, which
  // followed each node's last child in a loop.
  void visit_expr(const Expr* expr) {
    // Only calls are recorded, and most expressions (every name and constant among
    // them) hold none: passed over where they are met, unread, by a test whose outcome
    // each site learns on its own.
    if (holds_call(expr)) visit_compound(expr);
  }
  static bool holds_call(const Expr* expr) { return (expr->contains & contains::Call) != 0; }
  void visit_compound(const Expr* expr);
  void visit_child(const Expr& expr) { visit_expr(&expr); }
  // Nothing under the other children of an expression is recorded, so calls there have
  // no scope entry: keyword values, comprehension generators and a lambda's parameters.
  template <typename Other>
  void visit_child(const Other&) {}
  void visit_exprs(List<Expr> exprs) {
    for (const Expr* expr : exprs) visit_expr(expr);
  }
  void visit_optional(const Expr* expr) {
    if (expr != nullptr) visit_expr(expr);
  }
  void visit_type_params(List<TypeParam> params) {
    for (const TypeParam* param : params) {
      TARN_WALK_ENTERED(*param);
      // Only a TypeVar has a child (its bound); no type-parameter name is bound.
      if (const auto* type_var = dyn_as<TypeVar>(param)) visit_optional(type_var->bound);
    }
  }

  Bindings& model_;
  uint32_t current_ = 0;
};

void Builder::visit_function(const FunctionDef& node) {
  const Arguments& args = *node.args;
  const FunctionSignature signature{static_cast<uint32_t>(args.posonlyargs.size()),
                                    static_cast<uint32_t>(args.args.size())};
  // Binds the name too. A later definition of the same name in the same scope replaces
  // the earlier one.
  model_.define(current_, node.name, signature, &args);
  visit_exprs(node.decorator_list);
  visit_type_params(node.type_params);
  visit_optional(node.returns);

  const uint32_t previous = enter_scope();
  TARN_WALK_ENTERED(args);
  for (const Arg* arg : args.posonlyargs) bind(*arg);
  for (const Arg* arg : args.args) bind(*arg);
  for (const Arg* arg : args.kwonlyargs) bind(*arg);
  if (args.vararg != nullptr) bind(*args.vararg);
  if (args.kwarg != nullptr) bind(*args.kwarg);
  // Annotations and defaults are not walked: calls there stay without a scope entry.
  visit_body(node.body);
  current_ = previous;
}

void Builder::visit_stmt(const Stmt& stmt) {
  TARN_WALK_ENTERED(stmt);
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef:
      visit_function(as<FunctionDef>(stmt));
      return;
    case StmtKind::ClassDef: {
      const auto& node = as<ClassDef>(stmt);
      bind(node.name);
      visit_exprs(node.decorator_list);
      visit_type_params(node.type_params);
      visit_exprs(node.bases);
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
      visit_expr(node.value);
      return;
    }
    case StmtKind::TypeAlias: {
      const auto& node = as<TypeAlias>(stmt);
      visit_expr(node.name);
      visit_type_params(node.type_params);
      visit_expr(node.value);
      return;
    }
    case StmtKind::AugAssign: {
      const auto& node = as<AugAssign>(stmt);
      visit_expr(node.target);
      visit_expr(node.value);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& node = as<AnnAssign>(stmt);
      if (const auto* name = dyn_as<Name>(node.target)) bind(name->id);
      visit_expr(node.target);
      visit_expr(node.annotation);
      visit_optional(node.value);
      return;
    }
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& node = as<For>(stmt);
      visit_expr(node.target);
      visit_expr(node.iter);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::While: {
      const auto& node = as<While>(stmt);
      visit_expr(node.test);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::If: {
      const auto& node = as<If>(stmt);
      visit_expr(node.test);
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
      visit_expr(as<Match>(stmt).subject);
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
        TARN_WALK_ENTERED(*handler);
        visit_optional(handler->type);
        visit_body(handler->body);
      }
      visit_body(node.orelse);
      visit_body(node.finalbody);
      return;
    }
    case StmtKind::Assert: {
      const auto& node = as<Assert>(stmt);
      visit_expr(node.test);
      visit_optional(node.msg);
      return;
    }
    case StmtKind::Import:
      for (const Alias* alias : as<Import>(stmt).names) {
        TARN_WALK_ENTERED(*alias);
        bind(alias_binding(*alias));
      }
      return;
    case StmtKind::ImportFrom:
      for (const Alias* alias : as<ImportFrom>(stmt).names) {
        TARN_WALK_ENTERED(*alias);
        if (alias->name != "*") bind(alias_binding(*alias));
      }
      return;
    case StmtKind::Expr:
      visit_expr(as<ExprStmt>(stmt).value);
      return;
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      return;
  }
}

void Builder::visit_compound(const Expr* expr) {
  TARN_WALK_ENTERED(*expr);
  // A later call at the same offset (`f(a)(b)`) overwrites; both share one scope.
  if (expr->kind == ExprKind::Call) model_.record_call(expr->range.start, current_);
  for_each_child(*expr, [this](const auto& child) { visit_child(child); });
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
  model.finish_calls();
}

namespace {

uint32_t table_bits_for(size_t expected, size_t minimum_bits) {
  uint32_t bits = static_cast<uint32_t>(minimum_bits);
  while ((size_t{1} << bits) < expected * 2) ++bits;
  return bits;
}

}  // namespace

void Bindings::clear(size_t expected_names, size_t expected_calls) {
  scopes.clear();
  name_text_.clear();
  records_.clear();
  signatures_.clear();
  parameters_.clear();
  calls_.clear();
  calls_.reserve(expected_calls);
  sorted_from_ = 0;
  calls_unsorted_ = false;
  name_bits_ = table_bits_for(expected_names, MinTableBits);
  const size_t name_slots = size_t{1} << name_bits_;
  if (name_table_.size() < name_slots) name_table_.resize(name_slots);
  // Only the slots this module uses; they are about to be written anyway.
  std::memset(name_table_.data(), 0, name_slots * sizeof(NameEntry));
}

uint64_t Bindings::resolve_packed(const ast::Call& call) const {
  const auto* name = ast::dyn_as<ast::Name>(call.func);
  if (name == nullptr) return NoSignature;
  std::optional<uint32_t> scope = call_scope(call.range.start);
  if (!scope) return NoSignature;
  const NameKey key(name->id);
  while (scope) {
    // One record per name and scope, marked when a `def` of that name stands there: a
    // definition wins over any other binding of the same name in the same scope.
    if (const NameRecord* record = find_name(key, *scope)) {
      if (record->function == 0) return NoSignature;
      const FunctionSignature signature = signatures_[record->function - 1];
      return uint64_t{signature.posonlyargs_count} | (uint64_t{signature.args_count} << 32);
    }
    scope = scopes[*scope].parent;
  }
  return NoSignature;
}

const Bindings::NameRecord* Bindings::resolve_record(const ast::Call& call) const {
  const auto* name = ast::dyn_as<ast::Name>(call.func);
  if (name == nullptr) return nullptr;
  std::optional<uint32_t> scope = call_scope(call.range.start);
  if (!scope) return nullptr;
  const NameKey key(name->id);
  while (scope) {
    if (const NameRecord* record = find_name(key, *scope)) return record->function == 0 ? nullptr : record;
    scope = scopes[*scope].parent;
  }
  return nullptr;
}

const ast::Arguments* Bindings::resolve_parameters(const ast::Call& call) const {
  const NameRecord* record = resolve_record(call);
  return record == nullptr ? nullptr : parameters_[record->function - 1];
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
  if (!scope) return true;
  const NameKey key(builtin);
  while (scope) {
    if (find_name(key, *scope) != nullptr) return false;
    scope = scopes[*scope].parent;
  }
  return true;
}

bool Bindings::binds(uint32_t scope, std::string_view name) const {
  return find_name(NameKey(name), scope) != nullptr;
}

std::optional<FunctionSignature> Bindings::function(uint32_t scope, std::string_view name) const {
  const NameRecord* record = find_name(NameKey(name), scope);
  if (record == nullptr || record->function == 0) return std::nullopt;
  return signatures_[record->function - 1];
}

std::vector<std::string> Bindings::names(uint32_t scope) const {
  std::vector<std::string> out;
  for (const NameRecord& record : records_) {
    if (record.scope == scope) out.emplace_back(name_of(record));
  }
  return out;
}

std::string_view Bindings::name_of(const NameRecord& record) const {
  if (record.length > 16) return std::string_view(name_text_).substr(record.long_offset, record.length);
  return std::string_view(reinterpret_cast<const char*>(record.head), record.length);
}

bool Bindings::same_name(const NameRecord& record, const NameKey& key) const {
  if (record.head[0] != key.head[0] || record.head[1] != key.head[1] ||
      record.length != key.length) {
    return false;
  }
  return key.length <= 16 ||
         std::memcmp(name_text_.data() + record.long_offset + 16, key.data + 16, key.length - 16) == 0;
}

[[gnu::always_inline]] inline const Bindings::NameRecord* Bindings::find_name(const NameKey& key,
                                                                              uint32_t scope) const {
  if (name_bits_ == 0) return nullptr;
  const uint32_t hash = static_cast<uint32_t>(key.hash(scope) >> 32);
  const size_t mask = (size_t{1} << name_bits_) - 1;
  for (size_t slot = hash >> (32 - name_bits_);; slot = (slot + 1) & mask) {
    const NameEntry entry = name_table_[slot];
    if (entry.record == 0) return nullptr;
    if (entry.hash == hash) {
      const NameRecord& record = records_[entry.record - 1];
      if (record.scope == scope && same_name(record, key)) return &record;
    }
  }
}

// Inlined where the key is made, so that the key stays in registers.
[[gnu::always_inline]] inline Bindings::NameRecord& Bindings::insert_name(const NameKey& key,
                                                                           uint32_t scope) {
  if ((records_.size() + 1) * 2 > (size_t{1} << name_bits_)) grow_names();
  const uint32_t hash = static_cast<uint32_t>(key.hash(scope) >> 32);
  const size_t mask = (size_t{1} << name_bits_) - 1;
  for (size_t slot = hash >> (32 - name_bits_);; slot = (slot + 1) & mask) {
    NameEntry& entry = name_table_[slot];
    if (entry.record == 0) {
      uint32_t long_offset = 0;
      if (key.length > 16) {
        long_offset = static_cast<uint32_t>(name_text_.size());
        name_text_.append(key.data, key.length);
      }
      records_.push_back(NameRecord{{key.head[0], key.head[1]}, key.length, scope, long_offset, 0});
      entry = NameEntry{hash, static_cast<uint32_t>(records_.size())};
      return records_.back();
    }
    if (entry.hash == hash) {
      NameRecord& record = records_[entry.record - 1];
      if (record.scope == scope && same_name(record, key)) return record;
    }
  }
}

void Bindings::grow_names() {
  const uint32_t bits = name_bits_ == 0 ? static_cast<uint32_t>(MinTableBits) : name_bits_ + 1;
  std::vector<NameEntry> fresh(size_t{1} << bits);
  const size_t mask = fresh.size() - 1;
  // A model never cleared has no table yet.
  const size_t old_slots = name_bits_ == 0 ? 0 : size_t{1} << name_bits_;
  for (size_t i = 0; i < old_slots; ++i) {
    const NameEntry entry = name_table_[i];
    if (entry.record == 0) continue;
    size_t slot = entry.hash >> (32 - bits);
    while (fresh[slot].record != 0) slot = (slot + 1) & mask;
    fresh[slot] = entry;
  }
  name_table_ = std::move(fresh);
  name_bits_ = bits;
}

void Bindings::bind(uint32_t scope, std::string_view name) { insert_name(NameKey(name), scope); }

void Bindings::define(uint32_t scope, std::string_view name, FunctionSignature signature,
                      const ast::Arguments* parameters) {
  NameRecord& record = insert_name(NameKey(name), scope);
  // A later definition of the same name in the same scope replaces the earlier one.
  if (record.function == 0) {
    signatures_.push_back(signature);
    parameters_.push_back(parameters);
    record.function = static_cast<uint32_t>(signatures_.size());
  } else {
    signatures_[record.function - 1] = signature;
    parameters_[record.function - 1] = parameters;
  }
}

std::optional<uint32_t> Bindings::call_scope(TextSize call_start) const {
  if (calls_unsorted_) {
    // Not finished yet (a model filled by hand): the entry recorded last wins.
    for (auto entry = calls_.rbegin(); entry != calls_.rend(); ++entry) {
      if (entry->start == call_start) return entry->scope;
    }
    return std::nullopt;
  }
  if (calls_.empty()) return std::nullopt;
  const CallEntry* base = last_not_above(calls_.data(), calls_.size(), call_start,
                                         [](const CallEntry& entry) { return entry.start; });
  if (base->start != call_start) return std::nullopt;
  return base->scope;
}

void Bindings::finish_calls() {
  if (!calls_unsorted_) return;
  const auto by_start = [](const CallEntry& a, const CallEntry& b) { return a.start < b.start; };
  // Equal starts keep the order they were recorded in, and the last one stays.
  std::stable_sort(calls_.begin(), calls_.end(), by_start);
  size_t kept = 0;
  for (const CallEntry& entry : calls_) {
    if (kept > 0 && calls_[kept - 1].start == entry.start) {
      calls_[kept - 1] = entry;
    } else {
      calls_[kept++] = entry;
    }
  }
  calls_.resize(kept);
  calls_unsorted_ = false;
  sorted_from_ = calls_.empty() ? 0 : calls_.back().start + 1;
}

}  // namespace tarn
