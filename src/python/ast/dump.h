// A canonical text form of a syntax tree, for tests: compared line by line with the same
// form produced from CPython's `ast`, so every field and every range is checked at once.
#pragma once

#include <string>
#include <string_view>

#include "python/ast/ast.h"

namespace tarn::ast {

// One node per line, indented two spaces per depth (from depth 50 on, "@<depth> "
// instead, so that the size stays linear in the tree's size):
//   <field>: <Kind> [start,end) <scalar>=<value> ...
// followed by the node's child fields, each on its own line one level deeper. A list
// field reads `<field>: [n]` with its n items below it; an absent child reads
// `<field>: None`. Fields come in the order of CPython's `ast._fields` (type comments
// left out, each parameter's default last in its `arg`), scalars hoisted onto the
// node's line. Constants carry a type tag: int:12, float:1.5, complex:2.0j, str:"..",
// bytes:b"..", True, False, None, Ellipsis.
std::string dump_module(const Module& module);

// Python's repr() of a float: the shortest digits that round-trip, in fixed notation
// when the decimal exponent lies in [-4, 16), else in exponent form ("1e+16").
std::string repr_float(double value);

// A str value (UTF-8, lone surrogates in their three-byte form) quoted with every code
// point outside printable ASCII, and '"' and '\', escaped as \xNN, \uNNNN or
// \UNNNNNNNN. A byte sequence that is not (generalised) UTF-8 shows as \?NN so a bad
// decode never hides behind a plausible character.
std::string repr_str(std::string_view utf8);

// A bytes value: b"..." with printable ASCII as is and every other byte as \xNN.
std::string repr_bytes(std::string_view bytes);

}  // namespace tarn::ast
