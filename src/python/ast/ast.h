// The syntax tree of one module: Python 3.12 `ast` node kinds and fields, byte ranges,
// allocated in the file's arena.
//
// Differences from CPython's `ast`, on purpose:
//   * each `arg` of posonlyargs/args/kwonlyargs carries its own optional default
//     (`default_value`), so `arguments` has no `defaults`/`kw_defaults`;
//   * ranges are [start, end) byte offsets into the text as stored (a BOM counts);
//   * FunctionDef/AsyncFunctionDef, For/AsyncFor, With/AsyncWith and Try/TryStar share
//     one struct each; the kind tells them apart;
//   * type comments are not kept.
// Every node is trivially destructible and immutable once the parser returns it. Strings
// are views: into the source text when the value equals its source spelling, otherwise
// into the arena.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "base/text_size.h"

namespace tarn::ast {

enum class StmtKind : uint8_t {
#define TARN_STMT(Name) Name,
#include "python/ast/node_kind.def"
#undef TARN_STMT
};
enum class ExprKind : uint8_t {
#define TARN_EXPR(Name) Name,
#include "python/ast/node_kind.def"
#undef TARN_EXPR
};
enum class PatternKind : uint8_t {
#define TARN_PATTERN(Name) Name,
#include "python/ast/node_kind.def"
#undef TARN_PATTERN
};
enum class TypeParamKind : uint8_t {
#define TARN_TYPE_PARAM(Name) Name,
#include "python/ast/node_kind.def"
#undef TARN_TYPE_PARAM
};

std::string_view kind_name(StmtKind kind);
std::string_view kind_name(ExprKind kind);
std::string_view kind_name(PatternKind kind);
std::string_view kind_name(TypeParamKind kind);

enum class ExprContext : uint8_t { Load, Store, Del };
enum class BoolOpKind : uint8_t { And, Or };
enum class Operator : uint8_t {
  Add, Sub, Mult, MatMult, Div, Mod, Pow, LShift, RShift, BitOr, BitXor, BitAnd, FloorDiv
};
enum class UnaryOpKind : uint8_t { Invert, Not, UAdd, USub };
enum class CmpOp : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

struct Stmt { StmtKind kind; TextRange range; };
struct Expr { ExprKind kind; TextRange range; };
struct Pattern { PatternKind kind; TextRange range; };
struct TypeParam { TypeParamKind kind; TextRange range; };

template <typename T>
using List = std::span<const T* const>;

// An identifier or other name; absent optional names use std::optional.
using Identifier = std::string_view;

// ---------------------------------------------------------------------------------------
// Helper nodes (not statements or expressions)

struct Arg {
  TextRange range;                   // the name and its annotation, not the default
  Identifier arg;
  const Expr* annotation = nullptr;
  const Expr* default_value = nullptr;  // our tree's one difference: the default travels here
};

struct Arguments {
  List<Arg> posonlyargs;
  List<Arg> args;
  const Arg* vararg = nullptr;
  List<Arg> kwonlyargs;
  const Arg* kwarg = nullptr;
};

struct Keyword {
  TextRange range;
  std::optional<Identifier> arg;     // absent for `**mapping`
  const Expr* value;
};

struct Alias {
  TextRange range;
  Identifier name;                   // dotted name joined without white space; "*" allowed
  std::optional<Identifier> asname;
};

struct WithItem {
  const Expr* context_expr;
  const Expr* optional_vars = nullptr;
};

struct Comprehension {
  const Expr* target;
  const Expr* iter;
  List<Expr> ifs;
  bool is_async = false;
};

struct ExceptHandler {
  TextRange range;
  const Expr* type = nullptr;
  std::optional<Identifier> name;
  List<Stmt> body;
};

struct MatchCase {
  const Pattern* pattern;
  const Expr* guard = nullptr;
  List<Stmt> body;
};

struct Module {
  List<Stmt> body;
};

// ---------------------------------------------------------------------------------------
// Statements

#define TARN_NODE_KIND(Base, K) \
  static constexpr bool matches(Base##Kind k) { return k == Base##Kind::K; }
#define TARN_NODE_KIND2(Base, K1, K2) \
  static constexpr bool matches(Base##Kind k) { return k == Base##Kind::K1 || k == Base##Kind::K2; }

// FunctionDef and AsyncFunctionDef. The range starts at `def` (or `async`), never at a
// decorator, as in CPython.
struct FunctionDef : Stmt {
  TARN_NODE_KIND2(Stmt, FunctionDef, AsyncFunctionDef)
  Identifier name;
  const Arguments* args;
  List<Stmt> body;
  List<Expr> decorator_list;
  const Expr* returns = nullptr;
  List<TypeParam> type_params;
};

struct ClassDef : Stmt {
  TARN_NODE_KIND(Stmt, ClassDef)
  Identifier name;
  List<Expr> bases;
  std::span<const Keyword* const> keywords;
  List<Stmt> body;
  List<Expr> decorator_list;
  List<TypeParam> type_params;
};

struct Return : Stmt {
  TARN_NODE_KIND(Stmt, Return)
  const Expr* value = nullptr;
};

struct Delete : Stmt {
  TARN_NODE_KIND(Stmt, Delete)
  List<Expr> targets;
};

struct Assign : Stmt {
  TARN_NODE_KIND(Stmt, Assign)
  List<Expr> targets;
  const Expr* value;
};

struct TypeAlias : Stmt {
  TARN_NODE_KIND(Stmt, TypeAlias)
  const Expr* name;  // a Name in Store context
  List<TypeParam> type_params;
  const Expr* value;
};

struct AugAssign : Stmt {
  TARN_NODE_KIND(Stmt, AugAssign)
  Operator op;  // first, in the padding after the kind
  const Expr* target;
  const Expr* value;
};

struct AnnAssign : Stmt {
  TARN_NODE_KIND(Stmt, AnnAssign)
  const Expr* target;
  const Expr* annotation;
  const Expr* value = nullptr;
  bool simple;
};

// For and AsyncFor.
struct For : Stmt {
  TARN_NODE_KIND2(Stmt, For, AsyncFor)
  const Expr* target;
  const Expr* iter;
  List<Stmt> body;
  List<Stmt> orelse;
};

struct While : Stmt {
  TARN_NODE_KIND(Stmt, While)
  const Expr* test;
  List<Stmt> body;
  List<Stmt> orelse;
};

struct If : Stmt {
  TARN_NODE_KIND(Stmt, If)
  const Expr* test;
  List<Stmt> body;
  List<Stmt> orelse;
};

// With and AsyncWith.
struct With : Stmt {
  TARN_NODE_KIND2(Stmt, With, AsyncWith)
  std::span<const WithItem* const> items;
  List<Stmt> body;
};

struct Match : Stmt {
  TARN_NODE_KIND(Stmt, Match)
  const Expr* subject;
  std::span<const MatchCase* const> cases;
};

struct Raise : Stmt {
  TARN_NODE_KIND(Stmt, Raise)
  const Expr* exc = nullptr;
  const Expr* cause = nullptr;
};

// Try and TryStar.
struct Try : Stmt {
  TARN_NODE_KIND2(Stmt, Try, TryStar)
  List<Stmt> body;
  std::span<const ExceptHandler* const> handlers;
  List<Stmt> orelse;
  List<Stmt> finalbody;
};

struct Assert : Stmt {
  TARN_NODE_KIND(Stmt, Assert)
  const Expr* test;
  const Expr* msg = nullptr;
};

struct Import : Stmt {
  TARN_NODE_KIND(Stmt, Import)
  std::span<const Alias* const> names;
};

struct ImportFrom : Stmt {
  TARN_NODE_KIND(Stmt, ImportFrom)
  std::optional<Identifier> module;  // dotted, joined without white space
  std::span<const Alias* const> names;
  uint32_t level = 0;
};

struct Global : Stmt {
  TARN_NODE_KIND(Stmt, Global)
  std::span<const Identifier> names;
};

struct Nonlocal : Stmt {
  TARN_NODE_KIND(Stmt, Nonlocal)
  std::span<const Identifier> names;
};

struct ExprStmt : Stmt {
  TARN_NODE_KIND(Stmt, Expr)
  const Expr* value;
};

struct Pass : Stmt { TARN_NODE_KIND(Stmt, Pass) };
struct Break : Stmt { TARN_NODE_KIND(Stmt, Break) };
struct Continue : Stmt { TARN_NODE_KIND(Stmt, Continue) };

// ---------------------------------------------------------------------------------------
// Expressions

struct BoolOp : Expr {
  TARN_NODE_KIND(Expr, BoolOp)
  BoolOpKind op;
  List<Expr> values;
};

struct NamedExpr : Expr {
  TARN_NODE_KIND(Expr, NamedExpr)
  const Expr* target;
  const Expr* value;
};

struct BinOp : Expr {
  TARN_NODE_KIND(Expr, BinOp)
  Operator op;  // first, in the padding after the kind: 32 bytes instead of 40
  const Expr* left;
  const Expr* right;
};

struct UnaryOp : Expr {
  TARN_NODE_KIND(Expr, UnaryOp)
  UnaryOpKind op;
  const Expr* operand;
};

struct Lambda : Expr {
  TARN_NODE_KIND(Expr, Lambda)
  const Arguments* args;
  const Expr* body;
};

struct IfExp : Expr {
  TARN_NODE_KIND(Expr, IfExp)
  const Expr* test;
  const Expr* body;
  const Expr* orelse;
};

struct Dict : Expr {
  TARN_NODE_KIND(Expr, Dict)
  List<Expr> keys;    // nullptr entry for a `**mapping` item
  List<Expr> values;
};

struct Set : Expr {
  TARN_NODE_KIND(Expr, Set)
  List<Expr> elts;
};

// ListComp, SetComp and GeneratorExp.
struct ListComp : Expr {
  static constexpr bool matches(ExprKind k) {
    return k == ExprKind::ListComp || k == ExprKind::SetComp || k == ExprKind::GeneratorExp;
  }
  const Expr* elt;
  std::span<const Comprehension* const> generators;
};
using SetComp = ListComp;
using GeneratorExp = ListComp;

struct DictComp : Expr {
  TARN_NODE_KIND(Expr, DictComp)
  const Expr* key;
  const Expr* value;
  std::span<const Comprehension* const> generators;
};

struct Await : Expr {
  TARN_NODE_KIND(Expr, Await)
  const Expr* value;
};

struct Yield : Expr {
  TARN_NODE_KIND(Expr, Yield)
  const Expr* value = nullptr;
};

struct YieldFrom : Expr {
  TARN_NODE_KIND(Expr, YieldFrom)
  const Expr* value;
};

struct Compare : Expr {
  TARN_NODE_KIND(Expr, Compare)
  const Expr* left;
  std::span<const CmpOp> ops;
  List<Expr> comparators;
};

struct Call : Expr {
  TARN_NODE_KIND(Expr, Call)
  const Expr* func;
  List<Expr> args;
  std::span<const Keyword* const> keywords;
};

struct FormattedValue : Expr {
  TARN_NODE_KIND(Expr, FormattedValue)
  const Expr* value;
  int32_t conversion = -1;            // -1, or 's', 'r', 'a'
  const Expr* format_spec = nullptr;  // a JoinedStr
};

struct JoinedStr : Expr {
  TARN_NODE_KIND(Expr, JoinedStr)
  List<Expr> values;  // Constant str pieces and FormattedValue nodes
};

enum class ConstantKind : uint8_t { None, True, False, Ellipsis, Int, Float, Complex, Str, Bytes };

// A non-negative integer literal (negation is a UnaryOp). Values up to 2^64-1 are held
// in `small`; larger ones keep their decimal digits, without leading zeros, in the arena.
struct IntValue {
  uint64_t small = 0;
  std::string_view big_digits;
  bool is_big() const { return !big_digits.empty(); }
};

// Only the value member that `value_kind` names may be read. They share storage because
// constants are the commonest node after names: 40 bytes instead of 64 took the stdlib's
// trees from 4.86 to 4.51 times their source, the densest file from 9.78 to 9.11
// (2026-12-16).
struct Constant : Expr {
  TARN_NODE_KIND(Expr, Constant)
  ConstantKind value_kind;
  bool u_prefix = false;        // `ast` reports kind='u' for a u"" string
  union {
    IntValue int_value{};       // Int
    double float_value;         // Float; the imaginary part of a Complex
    // Str: the decoded value in UTF-8 (a lone surrogate from an escape is written as its
    // three-byte generalised UTF-8 form). Bytes: the decoded bytes.
    std::string_view string_value;
  };
};
static_assert(sizeof(Constant) == 40);

// A Constant of `value_kind` over `range` with no value yet (None, True, False, ...).
inline Constant constant_node(TextRange range, ConstantKind value_kind, bool u_prefix = false) {
  Constant c{};
  c.kind = ExprKind::Constant;
  c.range = range;
  c.value_kind = value_kind;
  c.u_prefix = u_prefix;
  return c;
}

// In the expression nodes that carry a context, `ctx` comes first: it fills the padding
// after the kind, which takes a Name from 40 bytes to 32.
struct Attribute : Expr {
  TARN_NODE_KIND(Expr, Attribute)
  ExprContext ctx;
  const Expr* value;
  Identifier attr;
};

struct Subscript : Expr {
  TARN_NODE_KIND(Expr, Subscript)
  ExprContext ctx;
  const Expr* value;
  const Expr* slice;
};

struct Starred : Expr {
  TARN_NODE_KIND(Expr, Starred)
  ExprContext ctx;
  const Expr* value;
};

struct Name : Expr {
  TARN_NODE_KIND(Expr, Name)
  ExprContext ctx;
  Identifier id;
};
static_assert(sizeof(Name) == 32);

// List and Tuple.
struct ListExpr : Expr {
  TARN_NODE_KIND(Expr, List)
  ExprContext ctx;
  List<Expr> elts;
};

struct Tuple : Expr {
  TARN_NODE_KIND(Expr, Tuple)
  ExprContext ctx;
  List<Expr> elts;
};

struct Slice : Expr {
  TARN_NODE_KIND(Expr, Slice)
  const Expr* lower = nullptr;
  const Expr* upper = nullptr;
  const Expr* step = nullptr;
};

// ---------------------------------------------------------------------------------------
// Patterns

struct MatchValue : Pattern {
  TARN_NODE_KIND(Pattern, MatchValue)
  const Expr* value;
};

struct MatchSingleton : Pattern {
  TARN_NODE_KIND(Pattern, MatchSingleton)
  ConstantKind value;  // None, True or False
};

struct MatchSequence : Pattern {
  TARN_NODE_KIND(Pattern, MatchSequence)
  List<Pattern> patterns;
};

struct MatchMapping : Pattern {
  TARN_NODE_KIND(Pattern, MatchMapping)
  List<Expr> keys;
  List<Pattern> patterns;
  std::optional<Identifier> rest;
};

struct MatchClass : Pattern {
  TARN_NODE_KIND(Pattern, MatchClass)
  const Expr* cls;
  List<Pattern> patterns;
  std::span<const Identifier> kwd_attrs;
  List<Pattern> kwd_patterns;
};

struct MatchStar : Pattern {
  TARN_NODE_KIND(Pattern, MatchStar)
  std::optional<Identifier> name;
};

struct MatchAs : Pattern {
  TARN_NODE_KIND(Pattern, MatchAs)
  const Pattern* pattern = nullptr;
  std::optional<Identifier> name;
};

struct MatchOr : Pattern {
  TARN_NODE_KIND(Pattern, MatchOr)
  List<Pattern> patterns;
};

// ---------------------------------------------------------------------------------------
// Type parameters

struct TypeVar : TypeParam {
  TARN_NODE_KIND(TypeParam, TypeVar)
  Identifier name;
  const Expr* bound = nullptr;
};

struct ParamSpec : TypeParam {
  TARN_NODE_KIND(TypeParam, ParamSpec)
  Identifier name;
};

struct TypeVarTuple : TypeParam {
  TARN_NODE_KIND(TypeParam, TypeVarTuple)
  Identifier name;
};

#undef TARN_NODE_KIND
#undef TARN_NODE_KIND2

// Checked downcast: the kind is asserted in debug builds.
template <typename T, typename Base>
const T& as(const Base& node) {
  assert(T::matches(node.kind));
  return static_cast<const T&>(node);
}

template <typename T, typename Base>
const T* dyn_as(const Base* node) {
  return node != nullptr && T::matches(node->kind) ? static_cast<const T*>(node) : nullptr;
}

}  // namespace tarn::ast
