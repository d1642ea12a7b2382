// The canonical text form of a syntax tree (see dump.h); the CPython side of the same form
// is scripts/cpython_ast_dump.py, and the two must change together. The dump keeps its
// own switch for CPython's field names and order; children_test holds the nodes it prints
// against those the child protocol reaches.
#include "python/ast/dump.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarn::ast {

namespace {

constexpr std::string_view OperatorNames[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                              "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                              "BitXor", "BitAnd", "FloorDiv"};
constexpr std::string_view UnaryNames[] = {"Invert", "Not", "UAdd", "USub"};
constexpr std::string_view CmpNames[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                         "GtE", "Is",    "IsNot", "In",  "NotIn"};
constexpr std::string_view CtxNames[] = {"Load", "Store", "Del"};

void append_hex(std::string& out, char tag, uint32_t value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\%c%0*x", tag, width, value);
  out += buf;
}

constexpr int DeepIndent = 50;

class Dumper {
 public:
  std::string take() { return std::move(out_); }

  void module(const Module& m) {
    out_ += "Module\n";
    Depth d(depth_);
    stmts("body", m.body);
  }

 private:
  // Raises the indentation for the lines written while it lives.
  struct Depth {
    explicit Depth(int& depth) : depth_(depth) { ++depth_; }
    ~Depth() { --depth_; }
    int& depth_;
  };

  // ---- line pieces -----------------------------------------------------------------
  // Spaces show the shape while a tree is shallow; past DeepIndent levels the depth is
  // written as a number, or a chain of 100,000 operators would print 10 GB of blanks.
  void indent() {
    if (depth_ < DeepIndent) {
      out_.append(static_cast<size_t>(depth_) * 2, ' ');
    } else {
      out_ += '@';
      out_ += std::to_string(depth_);
      out_ += ' ';
    }
  }
  void open(std::string_view label, std::string_view kind) {
    indent();
    if (!label.empty()) {
      out_ += label;
      out_ += ": ";
    }
    out_ += kind;
  }
  void range(TextRange r) {
    out_ += " [";
    out_ += std::to_string(r.start);
    out_ += ',';
    out_ += std::to_string(r.end);
    out_ += ')';
  }
  void scalar(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += '=';
    out_ += value;
  }
  void ident(std::string_view name, Identifier id) { scalar(name, repr_str(id)); }
  void opt_ident(std::string_view name, OptionalIdentifier id) {
    if (id) {
      ident(name, *id);
    } else {
      scalar(name, "None");
    }
  }
  void ident_list(std::string_view name, std::span<const Identifier> ids) {
    std::string v = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
      if (i) v += ", ";
      v += repr_str(ids[i]);
    }
    v += ']';
    scalar(name, v);
  }
  void ctx(ExprContext c) { scalar("ctx", CtxNames[static_cast<size_t>(c)]); }
  void end_line() { out_ += '\n'; }

  void none(std::string_view label) {
    open(label, "None");
    end_line();
  }
  void list_header(std::string_view label, size_t n) {
    open(label, "[");
    out_ += std::to_string(n);
    out_ += "]\n";
  }

  // ---- lists -------------------------------------------------------------------------
  void stmts(std::string_view label, List<Stmt> list) {
    list_header(label, list.size());
    Depth d(depth_);
    for (const Stmt* s : list) stmt("", *s);
  }
  void exprs(std::string_view label, List<Expr> list) {
    list_header(label, list.size());
    Depth d(depth_);
    for (const Expr* e : list) opt_expr("", e);  // Dict keys hold nullptr for `**m`
  }
  void patterns(std::string_view label, List<Pattern> list) {
    list_header(label, list.size());
    Depth d(depth_);
    for (const Pattern* p : list) pattern("", *p);
  }
  void type_params(std::string_view label, List<TypeParam> list) {
    list_header(label, list.size());
    Depth d(depth_);
    for (const TypeParam* p : list) type_param("", *p);
  }
  void keywords(std::string_view label, std::span<const Keyword* const> list) {
    list_header(label, list.size());
    Depth d(depth_);
    for (const Keyword* k : list) {
      open("", "keyword");
      range(k->range);
      opt_ident("arg", k->arg);
      end_line();
      Depth d2(depth_);
      expr("value", *k->value);
    }
  }
  void aliases(std::string_view label, std::span<const Alias* const> list) {
    list_header(label, list.size());
    Depth d(depth_);
    for (const Alias* a : list) {
      open("", "alias");
      range(a->range);
      ident("name", a->name);
      opt_ident("asname", a->asname);
      end_line();
    }
  }
  void args(std::string_view label, List<Arg> list) {
    list_header(label, list.size());
    Depth d(depth_);
    for (const Arg* a : list) arg("", a);
  }
  void arg(std::string_view label, const Arg* a) {
    if (a == nullptr) return none(label);
    open(label, "arg");
    range(a->range);
    ident("arg", a->arg);
    end_line();
    Depth d(depth_);
    opt_expr("annotation", a->annotation);
    opt_expr("default_value", a->default_value);
  }
  void arguments(std::string_view label, const Arguments& a) {
    open(label, "arguments");
    end_line();
    Depth d(depth_);
    args("posonlyargs", a.posonlyargs);
    args("args", a.args);
    arg("vararg", a.vararg);
    args("kwonlyargs", a.kwonlyargs);
    arg("kwarg", a.kwarg);
  }
  void comprehensions(std::string_view label, std::span<const Comprehension* const> list) {
    list_header(label, list.size());
    Depth d(depth_);
    for (const Comprehension* c : list) {
      open("", "comprehension");
      scalar("is_async", c->is_async ? "1" : "0");
      end_line();
      Depth d2(depth_);
      expr("target", *c->target);
      expr("iter", *c->iter);
      exprs("ifs", c->ifs);
    }
  }

  // ---- nodes -------------------------------------------------------------------------
  void opt_expr(std::string_view label, const Expr* e) {
    if (e == nullptr) return none(label);
    expr(label, *e);
  }

  void stmt(std::string_view label, const Stmt& s) {
    open(label, kind_name(s.kind));
    range(s.range);
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef: {
        const auto& n = as<FunctionDef>(s);
        ident("name", n.name);
        end_line();
        Depth d(depth_);
        arguments("args", *n.args);
        stmts("body", n.body);
        exprs("decorator_list", n.decorator_list);
        opt_expr("returns", n.returns);
        type_params("type_params", n.type_params);
        return;
      }
      case StmtKind::ClassDef: {
        const auto& n = as<ClassDef>(s);
        ident("name", n.name);
        end_line();
        Depth d(depth_);
        exprs("bases", n.bases);
        keywords("keywords", n.keywords);
        stmts("body", n.body);
        exprs("decorator_list", n.decorator_list);
        type_params("type_params", n.type_params);
        return;
      }
      case StmtKind::Return: {
        end_line();
        Depth d(depth_);
        opt_expr("value", as<Return>(s).value);
        return;
      }
      case StmtKind::Delete: {
        end_line();
        Depth d(depth_);
        exprs("targets", as<Delete>(s).targets);
        return;
      }
      case StmtKind::Assign: {
        const auto& n = as<Assign>(s);
        end_line();
        Depth d(depth_);
        exprs("targets", n.targets);
        expr("value", *n.value);
        return;
      }
      case StmtKind::TypeAlias: {
        const auto& n = as<TypeAlias>(s);
        end_line();
        Depth d(depth_);
        expr("name", *n.name);
        type_params("type_params", n.type_params);
        expr("value", *n.value);
        return;
      }
      case StmtKind::AugAssign: {
        const auto& n = as<AugAssign>(s);
        scalar("op", OperatorNames[static_cast<size_t>(n.op)]);
        end_line();
        Depth d(depth_);
        expr("target", *n.target);
        expr("value", *n.value);
        return;
      }
      case StmtKind::AnnAssign: {
        const auto& n = as<AnnAssign>(s);
        scalar("simple", n.simple ? "1" : "0");
        end_line();
        Depth d(depth_);
        expr("target", *n.target);
        expr("annotation", *n.annotation);
        opt_expr("value", n.value);
        return;
      }
      case StmtKind::For:
      case StmtKind::AsyncFor: {
        const auto& n = as<For>(s);
        end_line();
        Depth d(depth_);
        expr("target", *n.target);
        expr("iter", *n.iter);
        stmts("body", n.body);
        stmts("orelse", n.orelse);
        return;
      }
      case StmtKind::While: {
        const auto& n = as<While>(s);
        end_line();
        Depth d(depth_);
        expr("test", *n.test);
        stmts("body", n.body);
        stmts("orelse", n.orelse);
        return;
      }
      case StmtKind::If: {
        const auto& n = as<If>(s);
        end_line();
        Depth d(depth_);
        expr("test", *n.test);
        stmts("body", n.body);
        stmts("orelse", n.orelse);
        return;
      }
      case StmtKind::With:
      case StmtKind::AsyncWith: {
        const auto& n = as<With>(s);
        end_line();
        Depth d(depth_);
        list_header("items", n.items.size());
        {
          Depth d2(depth_);
          for (const WithItem* item : n.items) {
            open("", "withitem");
            end_line();
            Depth d3(depth_);
            expr("context_expr", *item->context_expr);
            opt_expr("optional_vars", item->optional_vars);
          }
        }
        stmts("body", n.body);
        return;
      }
      case StmtKind::Match: {
        const auto& n = as<Match>(s);
        end_line();
        Depth d(depth_);
        expr("subject", *n.subject);
        list_header("cases", n.cases.size());
        Depth d2(depth_);
        for (const MatchCase* c : n.cases) {
          open("", "match_case");
          end_line();
          Depth d3(depth_);
          pattern("pattern", *c->pattern);
          opt_expr("guard", c->guard);
          stmts("body", c->body);
        }
        return;
      }
      case StmtKind::Raise: {
        const auto& n = as<Raise>(s);
        end_line();
        Depth d(depth_);
        opt_expr("exc", n.exc);
        opt_expr("cause", n.cause);
        return;
      }
      case StmtKind::Try:
      case StmtKind::TryStar: {
        const auto& n = as<Try>(s);
        end_line();
        Depth d(depth_);
        stmts("body", n.body);
        list_header("handlers", n.handlers.size());
        {
          Depth d2(depth_);
          for (const ExceptHandler* h : n.handlers) {
            open("", "ExceptHandler");
            range(h->range);
            opt_ident("name", h->name);
            end_line();
            Depth d3(depth_);
            opt_expr("type", h->type);
            stmts("body", h->body);
          }
        }
        stmts("orelse", n.orelse);
        stmts("finalbody", n.finalbody);
        return;
      }
      case StmtKind::Assert: {
        const auto& n = as<Assert>(s);
        end_line();
        Depth d(depth_);
        expr("test", *n.test);
        opt_expr("msg", n.msg);
        return;
      }
      case StmtKind::Import: {
        end_line();
        Depth d(depth_);
        aliases("names", as<Import>(s).names);
        return;
      }
      case StmtKind::ImportFrom: {
        const auto& n = as<ImportFrom>(s);
        opt_ident("module", n.module);
        scalar("level", std::to_string(n.level));
        end_line();
        Depth d(depth_);
        aliases("names", n.names);
        return;
      }
      case StmtKind::Global:
        ident_list("names", as<Global>(s).names);
        end_line();
        return;
      case StmtKind::Nonlocal:
        ident_list("names", as<Nonlocal>(s).names);
        end_line();
        return;
      case StmtKind::Expr: {
        end_line();
        Depth d(depth_);
        expr("value", *as<ExprStmt>(s).value);
        return;
      }
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue: end_line(); return;
    }
  }

  void constant(const Constant& c) {
    std::string v;
    switch (c.value_kind) {
      case ConstantKind::None: v = "None"; break;
      case ConstantKind::True: v = "True"; break;
      case ConstantKind::False: v = "False"; break;
      case ConstantKind::Ellipsis: v = "Ellipsis"; break;
      case ConstantKind::Int:
        v = "int:";
        v += c.int_value.is_big() ? std::string(c.int_value.big_digits())
                                  : std::to_string(c.int_value.small());
        break;
      case ConstantKind::Float: v = "float:" + repr_float(c.float_value); break;
      case ConstantKind::Complex: v = "complex:" + repr_float(c.float_value) + "j"; break;
      case ConstantKind::Str: v = "str:" + repr_str(c.string_value); break;
      case ConstantKind::Bytes: v = "bytes:" + repr_bytes(c.string_value); break;
    }
    scalar("value", v);
    scalar("kind", c.u_prefix ? "\"u\"" : "None");
  }

  void expr(std::string_view label, const Expr& e) {
    open(label, kind_name(e.kind));
    range(e.range);
    switch (e.kind) {
      case ExprKind::BoolOp: {
        const auto& n = as<BoolOp>(e);
        scalar("op", n.op == BoolOpKind::And ? "And" : "Or");
        end_line();
        Depth d(depth_);
        exprs("values", n.values);
        return;
      }
      case ExprKind::NamedExpr: {
        const auto& n = as<NamedExpr>(e);
        end_line();
        Depth d(depth_);
        expr("target", *n.target);
        expr("value", *n.value);
        return;
      }
      case ExprKind::BinOp: {
        const auto& n = as<BinOp>(e);
        scalar("op", OperatorNames[static_cast<size_t>(n.op)]);
        end_line();
        Depth d(depth_);
        expr("left", *n.left);
        expr("right", *n.right);
        return;
      }
      case ExprKind::UnaryOp: {
        const auto& n = as<UnaryOp>(e);
        scalar("op", UnaryNames[static_cast<size_t>(n.op)]);
        end_line();
        Depth d(depth_);
        expr("operand", *n.operand);
        return;
      }
      case ExprKind::Lambda: {
        const auto& n = as<Lambda>(e);
        end_line();
        Depth d(depth_);
        arguments("args", *n.args);
        expr("body", *n.body);
        return;
      }
      case ExprKind::IfExp: {
        const auto& n = as<IfExp>(e);
        end_line();
        Depth d(depth_);
        expr("test", *n.test);
        expr("body", *n.body);
        expr("orelse", *n.orelse);
        return;
      }
      case ExprKind::Dict: {
        const auto& n = as<Dict>(e);
        end_line();
        Depth d(depth_);
        exprs("keys", n.keys);
        exprs("values", n.values);
        return;
      }
      case ExprKind::Set: {
        end_line();
        Depth d(depth_);
        exprs("elts", as<Set>(e).elts);
        return;
      }
      case ExprKind::ListComp:
      case ExprKind::SetComp:
      case ExprKind::GeneratorExp: {
        const auto& n = as<ListComp>(e);
        end_line();
        Depth d(depth_);
        expr("elt", *n.elt);
        comprehensions("generators", n.generators);
        return;
      }
      case ExprKind::DictComp: {
        const auto& n = as<DictComp>(e);
        end_line();
        Depth d(depth_);
        expr("key", *n.key);
        expr("value", *n.value);
        comprehensions("generators", n.generators);
        return;
      }
      case ExprKind::Await: {
        end_line();
        Depth d(depth_);
        expr("value", *as<Await>(e).value);
        return;
      }
      case ExprKind::Yield: {
        end_line();
        Depth d(depth_);
        opt_expr("value", as<Yield>(e).value);
        return;
      }
      case ExprKind::YieldFrom: {
        end_line();
        Depth d(depth_);
        expr("value", *as<YieldFrom>(e).value);
        return;
      }
      case ExprKind::Compare: {
        const auto& n = as<Compare>(e);
        std::string ops = "[";
        for (size_t i = 0; i < n.ops.size(); ++i) {
          if (i) ops += ", ";
          ops += CmpNames[static_cast<size_t>(n.ops[i])];
        }
        ops += ']';
        scalar("ops", ops);
        end_line();
        Depth d(depth_);
        expr("left", *n.left);
        exprs("comparators", n.comparators);
        return;
      }
      case ExprKind::Call: {
        const auto& n = as<Call>(e);
        end_line();
        Depth d(depth_);
        expr("func", *n.func);
        exprs("args", n.args);
        keywords("keywords", n.keywords());
        return;
      }
      case ExprKind::FormattedValue: {
        const auto& n = as<FormattedValue>(e);
        scalar("conversion", std::to_string(n.conversion));
        end_line();
        Depth d(depth_);
        expr("value", *n.value);
        opt_expr("format_spec", n.format_spec);
        return;
      }
      case ExprKind::JoinedStr: {
        end_line();
        Depth d(depth_);
        exprs("values", as<JoinedStr>(e).values);
        return;
      }
      case ExprKind::Constant:
        constant(as<Constant>(e));
        end_line();
        return;
      case ExprKind::Attribute: {
        const auto& n = as<Attribute>(e);
        ident("attr", n.attr);
        ctx(n.ctx);
        end_line();
        Depth d(depth_);
        expr("value", *n.value);
        return;
      }
      case ExprKind::Subscript: {
        const auto& n = as<Subscript>(e);
        ctx(n.ctx);
        end_line();
        Depth d(depth_);
        expr("value", *n.value);
        expr("slice", *n.slice);
        return;
      }
      case ExprKind::Starred: {
        const auto& n = as<Starred>(e);
        ctx(n.ctx);
        end_line();
        Depth d(depth_);
        expr("value", *n.value);
        return;
      }
      case ExprKind::Name: {
        const auto& n = as<Name>(e);
        ident("id", n.id);
        ctx(n.ctx);
        end_line();
        return;
      }
      case ExprKind::List: {
        const auto& n = as<ListExpr>(e);
        ctx(n.ctx);
        end_line();
        Depth d(depth_);
        exprs("elts", n.elts);
        return;
      }
      case ExprKind::Tuple: {
        const auto& n = as<Tuple>(e);
        ctx(n.ctx);
        end_line();
        Depth d(depth_);
        exprs("elts", n.elts);
        return;
      }
      case ExprKind::Slice: {
        const auto& n = as<Slice>(e);
        end_line();
        Depth d(depth_);
        opt_expr("lower", n.lower);
        opt_expr("upper", n.upper);
        opt_expr("step", n.step);
        return;
      }
    }
  }

  void pattern(std::string_view label, const Pattern& p) {
    open(label, kind_name(p.kind));
    range(p.range);
    switch (p.kind) {
      case PatternKind::MatchValue: {
        end_line();
        Depth d(depth_);
        expr("value", *as<MatchValue>(p).value);
        return;
      }
      case PatternKind::MatchSingleton: {
        ConstantKind v = as<MatchSingleton>(p).value;
        scalar("value", v == ConstantKind::None    ? "None"
                        : v == ConstantKind::True  ? "True"
                        : v == ConstantKind::False ? "False"
                                                   : "?");
        end_line();
        return;
      }
      case PatternKind::MatchSequence: {
        end_line();
        Depth d(depth_);
        patterns("patterns", as<MatchSequence>(p).patterns);
        return;
      }
      case PatternKind::MatchMapping: {
        const auto& n = as<MatchMapping>(p);
        opt_ident("rest", n.rest);
        end_line();
        Depth d(depth_);
        exprs("keys", n.keys);
        patterns("patterns", n.patterns);
        return;
      }
      case PatternKind::MatchClass: {
        const auto& n = as<MatchClass>(p);
        ident_list("kwd_attrs", n.kwd_attrs);
        end_line();
        Depth d(depth_);
        expr("cls", *n.cls);
        patterns("patterns", n.patterns);
        patterns("kwd_patterns", n.kwd_patterns);
        return;
      }
      case PatternKind::MatchStar:
        opt_ident("name", as<MatchStar>(p).name);
        end_line();
        return;
      case PatternKind::MatchAs: {
        const auto& n = as<MatchAs>(p);
        opt_ident("name", n.name);
        end_line();
        Depth d(depth_);
        if (n.pattern == nullptr) {
          none("pattern");
        } else {
          pattern("pattern", *n.pattern);
        }
        return;
      }
      case PatternKind::MatchOr: {
        end_line();
        Depth d(depth_);
        patterns("patterns", as<MatchOr>(p).patterns);
        return;
      }
    }
  }

  void type_param(std::string_view label, const TypeParam& t) {
    open(label, kind_name(t.kind));
    range(t.range);
    switch (t.kind) {
      case TypeParamKind::TypeVar: {
        const auto& n = as<TypeVar>(t);
        ident("name", n.name);
        end_line();
        Depth d(depth_);
        opt_expr("bound", n.bound);
        return;
      }
      case TypeParamKind::ParamSpec:
        ident("name", as<ParamSpec>(t).name);
        end_line();
        return;
      case TypeParamKind::TypeVarTuple:
        ident("name", as<TypeVarTuple>(t).name);
        end_line();
        return;
    }
  }

  std::string out_;
  int depth_ = 0;
};

}  // namespace

std::string dump_module(const Module& module) {
  Dumper d;
  d.module(module);
  return d.take();
}

std::string repr_float(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) return out + "0.0";
  // The scientific form of to_chars gives the shortest round-trip digits, as Python's
  // repr does; only the layout differs, and that is rebuilt below.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  size_t e = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e)) {
    if (ch != '.') digits += ch;
  }
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp10);
  int decpt = exp10 + 1;  // the value is 0.<digits> * 10^decpt
  int n = static_cast<int>(digits.size());
  if (decpt <= -4 || decpt > 16) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    out += ebuf;
  } else if (decpt <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-decpt), '0');
    out += digits;
  } else if (decpt >= n) {
    out += digits;
    out.append(static_cast<size_t>(decpt - n), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(decpt));
    out += '.';
    out += digits.substr(static_cast<size_t>(decpt));
  }
  return out;
}

std::string repr_str(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto cont = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  while (i < s.size()) {
    unsigned char b = byte(i);
    uint32_t cp = 0;
    size_t len = 0;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b >= 0xC2 && b < 0xE0 && cont(i + 1)) {
      cp = (b & 0x1Fu) << 6 | (byte(i + 1) & 0x3Fu);
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
      cp = (b & 0x0Fu) << 12 | (byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu);
      len = cp >= 0x800 ? 3 : 0;  // surrogates (ED A0..BF) are allowed: lone ones are values
    } else if (b >= 0xF0 && b < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = (b & 0x07u) << 18 | (byte(i + 1) & 0x3Fu) << 12 | (byte(i + 2) & 0x3Fu) << 6 |
           (byte(i + 3) & 0x3Fu);
      len = cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
    }
    if (len == 0) {
      append_hex(out, '?', b, 2);
      ++i;
      continue;
    }
    i += len;
    if (cp >= 0x20 && cp < 0x7F && cp != '"' && cp != '\\') {
      out += static_cast<char>(cp);
    } else if (cp < 0x100) {
      append_hex(out, 'x', cp, 2);
    } else if (cp < 0x10000) {
      append_hex(out, 'u', cp, 4);
    } else {
      append_hex(out, 'U', cp, 8);
    }
  }
  out += '"';
  return out;
}

std::string repr_bytes(std::string_view bytes) {
  std::string out = "b\"";
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += ch;
    } else {
      append_hex(out, 'x', b, 2);
    }
  }
  out += '"';
  return out;
}

}  // namespace tarn::ast
