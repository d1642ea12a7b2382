// Literal values checked against what CPython 3.12's `ast` gives for the same tokens
// (expected values were produced with CPython once; the test does not need it).
#include "python/parser/literal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarn::python::literal {
namespace {

using Kind = ast::ConstantKind;
using namespace std::string_view_literals;
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(DecodeNumber, ValuesAsCPythonGivesThem) {
  struct Case {
    std::string text;
    Kind kind;
    std::string_view int_value;  // decimal digits, Int only
    double float_value;          // Float, or the imaginary part of Complex
  };
  const Case cases[] = {
      {"0", Kind::Int, "0", 0},
      {"7", Kind::Int, "7", 0},
      {"00", Kind::Int, "0", 0},
      {"0_0", Kind::Int, "0", 0},
      {"1_000", Kind::Int, "1000", 0},
      {"18446744073709551615", Kind::Int, "18446744073709551615", 0},
      {"18446744073709551616", Kind::Int, "18446744073709551616", 0},
      {"0xffff_ffff_ffff_ffff", Kind::Int, "18446744073709551615", 0},
      {"0x1_0000_0000_0000_0000", Kind::Int, "18446744073709551616", 0},
      {"0o17", Kind::Int, "15", 0},
      {"0O777", Kind::Int, "511", 0},
      {"0b1_0", Kind::Int, "2", 0},
      {"0B0", Kind::Int, "0", 0},
      {"0xDEAD_beef", Kind::Int, "3735928559", 0},
      // Hex without underscores up to 16 digits is read without the general path.
      {"0x0", Kind::Int, "0", 0},
      {"0XaF", Kind::Int, "175", 0},
      {"0x00A0", Kind::Int, "160", 0},
      {"0xFFFFFFFFFFFFFFFF", Kind::Int, "18446744073709551615", 0},
      {"0x0000000000000001", Kind::Int, "1", 0},
      {"0x10000000000000000", Kind::Int, "18446744073709551616", 0},
      {"0x8000000000000000", Kind::Int, "9223372036854775808", 0},
      {"99999999999999999999999999999", Kind::Int, "99999999999999999999999999999", 0},
      {"0b" + std::string(100, '1'), Kind::Int, "1267650600228229401496703205375", 0},
      {"0x0000000000000000000000000000001", Kind::Int, "1", 0},
      {"0x1" + std::string(40, '0'), Kind::Int, "1461501637330902918203684832716283019655932542976", 0},
      {"1.5", Kind::Float, "", 0x1.8p+0},
      {"1.", Kind::Float, "", 1.0},
      {".5", Kind::Float, "", 0.5},
      {"1e10", Kind::Float, "", 1e10},
      {"1E-3", Kind::Float, "", 0x1.0624dd2f1a9fcp-10},
      {"1_0.5e1_0", Kind::Float, "", 0x1.8727cdap+36},
      {"09.5", Kind::Float, "", 9.5},
      {"0.1", Kind::Float, "", 0x1.999999999999ap-4},
      {"3.141592653589793238462643383279", Kind::Float, "", 0x1.921fb54442d18p+1},
      {"9007199254740993.0", Kind::Float, "", 0x1p+53},  // ties to even
      {"1.7976931348623157e308", Kind::Float, "", 0x1.fffffffffffffp+1023},
      {"1.7976931348623159e308", Kind::Float, "", Inf},
      {"1e400", Kind::Float, "", Inf},
      {"1" + std::string(400, '0') + ".0", Kind::Float, "", Inf},
      {"1e-400", Kind::Float, "", 0.0},
      {"0." + std::string(400, '0') + "1", Kind::Float, "", 0.0},
      {"2e-324", Kind::Float, "", 0.0},
      {"3e-324", Kind::Float, "", 0x0.0000000000001p-1022},
      {"1j", Kind::Complex, "", 1.0},
      {"0j", Kind::Complex, "", 0.0},
      {"00j", Kind::Complex, "", 0.0},
      {"1e1_0J", Kind::Complex, "", 1e10},
      {"1_0.5e1_0j", Kind::Complex, "", 0x1.8727cdap+36},
  };
  for (const auto& c : cases) {
    Arena arena;
    NumberValue value = decode_number(c.text, arena);
    ASSERT_EQ(value.kind, c.kind) << c.text;
    if (c.kind == Kind::Int) {
      std::string digits = value.int_value.is_big() ? std::string(value.int_value.big_digits())
                                                    : std::to_string(value.int_value.small());
      EXPECT_EQ(digits, c.int_value) << c.text;
      // Values that fit must not take the big form: the rules compare small values fast.
      bool past_u64 =
          c.int_value.size() > 20 || (c.int_value.size() == 20 && c.int_value > "18446744073709551615");
      EXPECT_EQ(value.int_value.is_big(), past_u64) << c.text;
    } else {
      EXPECT_EQ(value.float_value, c.float_value) << c.text;
    }
  }
}

TEST(NumberError, OnlyDecimalIntegersPastCPythonsDigitLimit) {
  struct Case {
    std::string text;
    std::string_view digits;  // in the message; empty when the literal is fine
  };
  const std::string ones(4300, '1');
  const Case cases[] = {
      {ones, ""},
      {ones + "1", "4301"},
      {ones + "_1", "4301"},         // underscores are not digits
      {std::string(5000, '0'), ""},  // zeros convert without counting
      {"0x" + ones + "1", ""},
      {"0b" + ones + "1", ""},
      {ones + "1.0", ""},
      {ones + "1e1", ""},
      {ones + "1j", ""},
  };
  for (const auto& c : cases) {
    auto error = number_error(c.text, 7);
    if (c.digits.empty()) {
      EXPECT_FALSE(error) << c.text.size();
      continue;
    }
    ASSERT_TRUE(error) << c.text.size();
    EXPECT_EQ(error->offset, 7u);
    EXPECT_NE(error->description.find("value has " + std::string(c.digits) + " digits;"), std::string::npos)
        << error->description;
  }
}

std::string hex_bytes(std::string_view text) {
  std::string out;
  char buf[4];
  for (unsigned char c : text) {
    snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

struct Prefix {
  bool raw, bytes, fstring;
};
Prefix flags(std::string_view prefix) {
  return {prefix.find('r') != std::string_view::npos, prefix.find('b') != std::string_view::npos,
          prefix.find('f') != std::string_view::npos};
}

TEST(DecodeString, ValuesAsCPythonGivesThem) {
  struct Case {
    std::string_view body;  // between the quotes (for f, one piece of text)
    std::string_view prefix;
    std::string_view want;  // UTF-8 for str (surrogates in three bytes), raw bytes for bytes
  };
  const Case cases[] = {
      {"plain", "", "plain"},
      {"\\\\ \\' \\\" \\a \\b \\f \\n \\r \\t \\v", "", "\\ ' \" \x07 \x08 \x0c \x0a \x0d \x09 \x0b"},
      // octal: up to three digits; past \377 a str keeps the code point, bytes the low byte
      {"\\0\\7\\101\\1012\\400\\777", "",
       "\x00\x07"
       "AA2\xc4\x80\xc7\xbf"sv},
      {"\\777\\400\\0", "b", "\xff\x00\x00"sv},
      {"\\x41\\xff\\xe9", "", "A\xc3\xbf\xc3\xa9"},
      {"\\x41\\xff\\x00", "b", "A\xff\x00"sv},
      {"\\u00e9\\u20ac\\U0001F600\\U00000041", "",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
       "A"},
      // surrogates stay separate code points, even when they would pair
      {"\\ud800\\udfff\\ud83d\\ude00", "", "\xed\xa0\x80\xed\xbf\xbf\xed\xa0\xbd\xed\xb8\x80"},
      // a name, any case, an alias ICU lacks, a variation selector, Hangul, CJK
      {"\\N{LATIN SMALL LETTER E WITH ACUTE}\\N{bullet}\\N{LF}\\N{VS17}\\N{HANGUL SYLLABLE GAGS}"
       "\\N{CJK UNIFIED IDEOGRAPH-20000}",
       "", "\xc3\xa9\xe2\x80\xa2\x0a\xf3\xa0\x84\x80\xea\xb0\x83\xf0\xa0\x80\x80"},
      {"\\N{NBSP}\\N{byte order mark}\\N{LATIN CAPITAL LETTER GHA}\\N{cjk compatibility ideograph-f900}", "",
       "\xc2\xa0\xef\xbb\xbf\xc6\xa2\xef\xa4\x80"},
      // invalid escapes are kept; bytes have no \u \U \N
      {"\\q\\8\\9\\ \\u00e9\\N{x}\\x41", "b", "\\q\\8\\9\\ \\u00e9\\N{x}A"},
      {"\\q\\8\\9\\ ", "", "\\q\\8\\9\\ "},
      {"\\\xc3\xa9", "", "\\\xc3\xa9"},
      {"caf\xc3\xa9 \xe2\x82\xac", "", "caf\xc3\xa9 \xe2\x82\xac"},
      // line ends: continuation after LF, CR LF or CR; CR LF and CR read as LF everywhere
      {"a\\\x0a"
       "b",
       "", "ab"},
      {"a\\\x0d\x0a"
       "b",
       "", "ab"},
      {"a\\\x0d"
       "b",
       "", "ab"},
      {"a\x0d\x0a"
       "b\x0d"
       "c\x0a",
       "",
       "a\x0a"
       "b\x0a"
       "c\x0a"},
      {"a\\\x0d\x0a"
       "b\\\x0d"
       "c\x0d",
       "r",
       "a\\\x0a"
       "b\\\x0a"
       "c\x0a"},
      {"a\x0d\x0a"
       "b",
       "b",
       "a\x0a"
       "b"},
      {"\\n\\x41\\u00e9\\N{BULLET}\\\\", "r", "\\n\\x41\\u00e9\\N{BULLET}\\\\"},
      {"\\xff", "rb", "\\xff"},
      // f-string text: doubled braces are one; a backslash before a brace stays
      {"{{a}}\\{{\\\\{{\\N{BULLET}", "f", "{a}\\{\\{\xe2\x80\xa2"},
      {"{{\\n}}", "rf", "{\\n}"},
      {"\\", "f", "\\"},  // f"\{x}": the text piece ends in the backslash
  };
  for (const auto& c : cases) {
    Prefix p = flags(c.prefix);
    std::string out = "kept:";
    auto error = decode_string(c.body, 100, p.raw, p.bytes, p.fstring, out);
    ASSERT_FALSE(error) << c.body << " -> " << error->display();
    EXPECT_EQ(hex_bytes(out), hex_bytes(std::string("kept:") + std::string(c.want))) << c.prefix << c.body;
    // needs_decoding may say yes needlessly, but a no must mean the body is the value
    if (!needs_decoding(c.body, p.raw, p.bytes, p.fstring)) {
      EXPECT_EQ(c.body, c.want) << c.body;
    }
  }
}

TEST(DecodeString, ErrorsAtTheEscapeOrCharacter) {
  struct Case {
    std::string_view body;
    std::string_view prefix;
    TextSize offset;  // body starts at 100
    bool bytes_error = false;
  };
  const Case cases[] = {
      {"ab\\x4", "", 102},
      {"\\xg0", "", 100},
      {"a\\x4", "b", 101},
      {"\\u12", "", 100},
      {"\\U0011ffff", "", 100},  // past the last code point
      {"\\U1234567", "", 100},
      {"\\N{}", "", 100},
      {"\\N", "", 100},
      {"\\Nx", "", 100},
      {"xx\\N{LATIN SMALL LETTER A", "", 102},
      {"\\N{NOT A NAME}", "", 100},
      {"\\N{cjk unified ideograph-4e00}", "", 100},                    // the hex digits are case-sensitive
      {"\\N{hangul syllable ga}", "", 100},                            // so are the jamo
      {"\\N{TANGUT IDEOGRAPH-17000}", "", 100},                        // ICU derives it, CPython does not
      {"\\N{LATIN CAPITAL LETTER A WITH MACRON AND GRAVE}", "", 100},  // a named sequence
      {"\\N{LINE FEED (LF)}", "", 100},                                // a Unicode 1 name, not an alias
      {"\\N{VS257}", "", 100},
      {"ok\xc3\xa9", "b", 102, true},
      {"\\\xc3\xa9", "b", 101, true},
      {"a\\xff\x80", "rb", 105, true},
  };
  for (const auto& c : cases) {
    Prefix p = flags(c.prefix);
    std::string out;
    auto error = decode_string(c.body, 100, p.raw, p.bytes, p.fstring, out);
    ASSERT_TRUE(error) << c.body << " gave " << hex_bytes(out);
    EXPECT_EQ(error->offset, c.offset) << c.body;
    EXPECT_EQ(error->description,
              c.bytes_error ? "bytes can only contain ASCII literal characters" : "Got unexpected unicode")
        << c.body;
    EXPECT_TRUE(needs_decoding(c.body, p.raw, p.bytes, p.fstring)) << c.body;
    EXPECT_TRUE(needs_decoding(c.body, p.raw, p.fstring)) << c.body;
  }
}

// The scan looks at whole blocks of bytes and at short bodies through overlapping loads:
// one byte that matters must be found at every position of every length around the
// block sizes, and a body without one must never be sent to decoding.
TEST(NeedsDecoding, FindsTheOneByteThatMattersAtAnyPosition) {
  struct Kind {
    bool raw, bytes, fstring;
    std::string_view matters;      // each alone makes the body need decoding
    std::string_view indifferent;  // each alone does not
  };
  const Kind kinds[] = {
      {false, false, false, "\r\\", "{}\x80'\"\n"},
      {true, false, false, "\r", "\\{}\x80"},
      {false, true, false, "\r\\\x80\xff", "{}"},
      {false, false, true, "\r\\", "\x80'"},
  };
  for (const Kind& k : kinds) {
    for (size_t length = 1; length <= 40; ++length) {
      for (size_t at = 0; at < length; ++at) {
        for (char c : k.matters) {
          std::string body(length, 'a');
          body[at] = c;
          EXPECT_TRUE(needs_decoding(body, k.raw, k.bytes, k.fstring))
              << "length " << length << " at " << at << " byte " << int(c);
        }
        for (char c : k.indifferent) {
          std::string body(length, 'a');
          body[at] = c;
          EXPECT_FALSE(needs_decoding(body, k.raw, k.bytes, k.fstring))
              << "length " << length << " at " << at << " byte " << int(c);
        }
      }
    }
  }
  // f-string text: a doubled brace matters wherever it falls, a lone one does not
  for (size_t length = 2; length <= 40; ++length) {
    for (size_t at = 0; at + 1 < length; ++at) {
      std::string body(length, 'a');
      body[at] = body[at + 1] = '}';
      EXPECT_TRUE(needs_decoding(body, false, false, true)) << length << " " << at;
    }
  }
  EXPECT_FALSE(needs_decoding("", false, true, true));
}

// Decoding copies plain runs in blocks: an escape, a CR LF or a doubled brace must be
// decoded wherever it falls around the block boundaries.
TEST(DecodeString, SpecialSequencesAtAnyPosition) {
  struct Case {
    std::string_view sequence, value;
    bool raw, fstring;
  };
  const Case cases[] = {
      {"\\t", "\t", false, false}, {"\r\n", "\n", false, false},
      {"\r\n", "\n", true, false}, {"\\q", "\\q", false, false},  // kept as written
      {"{{", "{", false, true},    {"\xc3\xa9", "\xc3\xa9", false, false},
  };
  for (const Case& c : cases) {
    for (size_t length = 0; length <= 40; ++length) {
      for (size_t at = 0; at <= length; ++at) {
        std::string plain(length, 'a');
        std::string body = plain.substr(0, at) + std::string(c.sequence) + plain.substr(at);
        std::string want = plain.substr(0, at) + std::string(c.value) + plain.substr(at);
        std::string out;
        auto error = decode_string(body, 0, c.raw, false, c.fstring, out);
        ASSERT_FALSE(error) << body;
        EXPECT_EQ(out, want) << "length " << length << " at " << at;
      }
    }
  }
}

TEST(StringPrefix, LettersAndQuotes) {
  struct Case {
    std::string_view token;
    bool raw, bytes, fstring, u;
    uint32_t prefix_length, quote_length;
  };
  const Case cases[] = {
      {"''", false, false, false, false, 0, 1},      {"\"\"\"\"\"\"", false, false, false, false, 0, 3},
      {"'a'", false, false, false, false, 0, 1},     {"Rb'x'", true, true, false, false, 2, 1},
      {"bR'''x'''", true, true, false, false, 2, 3}, {"u\"x\"", false, false, false, true, 1, 1},
      {"Rf\"\"\"", true, false, true, false, 2, 3},  // an FStringStart token
      {"f'", false, false, true, false, 1, 1},
  };
  for (const auto& c : cases) {
    StringPrefix p = string_prefix(c.token);
    EXPECT_EQ(p.raw, c.raw) << c.token;
    EXPECT_EQ(p.bytes, c.bytes) << c.token;
    EXPECT_EQ(p.fstring, c.fstring) << c.token;
    EXPECT_EQ(p.u, c.u) << c.token;
    EXPECT_EQ(p.prefix_length, c.prefix_length) << c.token;
    EXPECT_EQ(p.quote_length, c.quote_length) << c.token;
  }
}

TEST(NormalizeIdentifier, NfkcForNonAsciiOnly) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"plain_name", "plain_name"},
      {"\xef\xac\x81le", "file"},                   // U+FB01 LATIN SMALL LIGATURE FI
      {"\xe2\x84\x8c", "H"},                        // U+210C BLACK-LETTER CAPITAL H
      {"\xc2\xb5", "\xce\xbc"},                     // MICRO SIGN to GREEK SMALL LETTER MU
      {"e\xcc\x81t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // combining acute composes
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) {
    Arena arena;
    EXPECT_EQ(normalize_identifier(c.text, arena), c.want) << c.text;
  }
  // Already normal text is the token itself, not a copy.
  Arena arena;
  std::string_view same = "\xc3\xa9t\xc3\xa9";
  EXPECT_EQ(normalize_identifier(same, arena).data(), same.data());
}

}  // namespace
}  // namespace tarn::python::literal
