// The one walk over a module's tree: nesting counters and rule dispatch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/bindings.h"
#include "diagnostics/diagnostics.h"
#include "fix/fix.h"
#include "locator/locator.h"
#include "noqa/noqa.h"
#include "python/ast/ast.h"
#include "python/ast/walk_trace.h"
#include "settings/rule_table.h"
#include "settings/settings.h"

namespace tarn {

// Visits every top-level statement of `module` in order; rules append to `diagnostics`,
// and to `fixes->fixes` the fixes of their findings when `fixes` is given.
void check_module(const ast::Module& module, const Bindings& bindings, const Locator& locator,
                  const SuppressionIndex& index, std::string_view path, const Settings& settings,
                  std::vector<Diagnostic>& diagnostics, FixSource* fixes = nullptr);

// The per-file context of the walk. Everything it refers to belongs to the file's task and
// outlives it; its only changing state is the two nesting counters, both 0 between
// top-level statements. Rules see it read-only apart from reporting.
class Checker {
 public:
  Checker(const Bindings& bindings, std::vector<Diagnostic>& diagnostics, const Locator& locator,
          const SuppressionIndex& index, std::string_view path, const Settings& settings,
          FixSource* fixes = nullptr)
      : bindings_(bindings),
        diagnostics_(diagnostics),
        locator_(locator),
        index_(index),
        path_(path),
        settings_(settings),
        enabled_(settings.enabled_rules),
        display_hooks_on_(enabled_.intersects(rules_at(RuleHook::Display))),
        hooked_(hooked_kinds(enabled_)),
        fixes_(fixes) {}

  void visit_stmt(const ast::Stmt& stmt);

  const Bindings& bindings() const { return bindings_; }
  const Locator& locator() const { return locator_; }
  const Settings& settings() const { return settings_; }
  std::string_view path() const { return path_; }
  bool enabled(Rule rule) const { return enabled_.contains(rule); }
  uint32_t type_depth() const { return type_depth_; }
  uint32_t parametrize_depth() const { return parametrize_depth_; }

  // The ranges of the functions defined in `body`, looking through classes and compound
  // statements (handlers and cases too) but not into the functions found: disjoint, in
  // the order of the text. Rules never walk the tree themselves; a rule that needs the
  // statements below a node asks here.
  static std::vector<TextRange> functions_within(ast::List<ast::Stmt> body);

  // The `ast::contains` bits of the expressions that the enabled rules' hooks are
  // reached at: the walk enters an expression only when it holds one of them. Statement
  // hooks need none, statements are always visited.
  static uint8_t hooked_kinds(RuleSet enabled) {
    uint8_t bits = 0;
    if (enabled.intersects(rules_at(RuleHook::Call))) bits |= ast::contains::Call;
    if (enabled.intersects(rules_at(RuleHook::CallWithArguments))) bits |= ast::contains::CallWithArguments;
    if (enabled.intersects(rules_at(RuleHook::Display))) bits |= ast::contains::Display;
    // A lambda's parameters and a stored name are the binding sites inside expressions.
    if (enabled.intersects(rules_at(RuleHook::Binding))) bits |= ast::contains::Lambda | ast::contains::StoreName;
    return bits;
  }

  // The only ways a rule reports; suppression comments are honoured inside.
  void report_at(TextRange range, Rule rule, Message message) const {
    locator_.report_at(range, rule, std::move(message), path_, index_, diagnostics_);
  }
  void report_at_line(uint32_t line, Rule rule, Message message) const {
    locator_.report_at_line(line, rule, std::move(message), path_, index_, diagnostics_);
  }
  // The same for a finding that may be fixed: `make_fix(const FixSource&)` returns an
  // optional Fix, and is called only when the run asks for fixes and the finding was
  // not suppressed, so a plain check pays one test per finding.
  template <typename MakeFix>
  [[gnu::always_inline]] void report_at(TextRange range, Rule rule, Message message, MakeFix&& make_fix) const {
    const size_t before = diagnostics_.size();
    report_at(range, rule, std::move(message));
    if (fixes_ != nullptr && diagnostics_.size() > before) attach_fix(rule, make_fix(*fixes_));
  }
  template <typename MakeFix>
  [[gnu::always_inline]] void report_at_line(uint32_t line, Rule rule, Message message, MakeFix&& make_fix) const {
    const size_t before = diagnostics_.size();
    report_at_line(line, rule, std::move(message));
    if (fixes_ != nullptr && diagnostics_.size() > before) attach_fix(rule, make_fix(*fixes_));
  }

 private:
  // Raises a counter for the lifetime of one child's visit; no return path can leave it
  // raised.
  class DepthGuard {
   public:
    explicit DepthGuard(uint32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    uint32_t& depth_;
  };

  // Records the fix of the finding just reported, if there is one.
  void attach_fix(Rule rule, std::optional<Fix> fix) const {
    if (fix) fixes_->fixes.push_back(FileFix{static_cast<uint32_t>(diagnostics_.size() - 1), rule, std::move(*fix)});
  }

  void visit_body(ast::List<ast::Stmt> body);
  void visit_function(const ast::FunctionDef& node);
  // A subtree without any node that an enabled rule hooks is passed over unread: its
  // visit would report nothing. The hooks that only change a counter (type annotations,
  // test-case tables) matter only to the displays below them, which keep it visited.
  void visit_expr(const ast::Expr& expr) {
    if ((expr.contains & hooked_) == 0) return;
    if (!settle_leaf(expr)) visit_compound(&expr);
  }
  // Names are about a third of all expressions and have only the binding test, so they
  // cost no call. Inline at every site, so that each site's branch learns what its
  // children mostly are.
  bool settle_leaf(const ast::Expr& expr) {
    if (expr.kind != ast::ExprKind::Name) return false;
    TARN_WALK_ENTERED(expr);
    const auto& name = ast::as<ast::Name>(expr);
    if (name.ctx == ast::ExprContext::Store) check_restricted(name.id, name.range);
    return true;
  }
  // A callee: attribute chains, which have no hooks, are followed in a loop.
  void visit_callee(const ast::Expr* expr) {
    while (expr->kind == ast::ExprKind::Attribute) {
      TARN_WALK_ENTERED(*expr);
      expr = ast::as<ast::Attribute>(*expr).value;
    }
    visit_expr(*expr);
  }
  // The display hooks: only outside types and test-case tables, and only when a rule
  // called there is on at all.
  bool display_hooks_on() const {
    return type_depth_ == 0 && parametrize_depth_ == 0 && display_hooks_on_;
  }
  // Calls the checks of the rule table that are called at `H` and report an enabled rule,
  // in table order.
  template <RuleHook H, typename... Args>
  void dispatch(const Args&... args) const;
  void visit_compound(const ast::Expr* expr);
  void visit_exprs(ast::List<ast::Expr> exprs);
  void visit_optional(const ast::Expr* expr);
  void visit_type(const ast::Expr* expr);
  void visit_arguments(const ast::Arguments& args);
  void visit_arg(const ast::Arg& arg);
  void visit_handler(const ast::ExceptHandler& handler);
  void visit_pattern(const ast::Pattern& pattern);
  void visit_patterns(ast::List<ast::Pattern> patterns);
  void visit_type_params(ast::List<ast::TypeParam> params);
  void check_restricted(std::string_view name, TextRange at);

  const Bindings& bindings_;
  std::vector<Diagnostic>& diagnostics_;
  const Locator& locator_;
  const SuppressionIndex& index_;
  SharedPath path_;  // one copy for all the file's diagnostics
  const Settings& settings_;
  // The settings' rule set, copied next to the counters: tested at every hook.
  const RuleSet enabled_;
  const bool display_hooks_on_;
  const uint8_t hooked_;
  FixSource* const fixes_;  // none unless the run asks for fixes
  uint32_t type_depth_ = 0;
  uint32_t parametrize_depth_ = 0;
};

}  // namespace tarn
