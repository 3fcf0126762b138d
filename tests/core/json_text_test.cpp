#include "core/json_text.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace qv {
namespace {

TEST(DecodeJsonBody, EmptyTextAndByteOrderMarkGiveAnEmptyObject) {
  for (std::string_view raw : {"", "  \n\t", "\xEF\xBB\xBF", "\xEF\xBB\xBF\r\n\n", "\xE3\x80\x80 {} \xC2\xA0"}) {
    EXPECT_EQ(decode_json_body(raw), Json::object()) << raw;
  }
}

TEST(DecodeJsonBody, ReturnsAnyJsonValueWithoutTestingForAnObject) {
  EXPECT_EQ(decode_json_body("\xEF\xBB\xBF[1, 2]"), Json::array({1, 2}));
  EXPECT_EQ(decode_json_body(R"({"b": 1, "a": "\u00e9"})").dump(), "{\"b\":1,\"a\":\"\xC3\xA9\"}");
}

TEST(DecodeJsonBody, TellsTheTwoFailuresApart) {
  EXPECT_THROW(decode_json_body("{\"a\": \"\xFF\"}"), TextDecodingError);
  EXPECT_THROW(decode_json_body("\xEF\xBB\xBF\xEF\xBB\xBF{}"), JsonSyntaxError);  // only one mark is dropped
  EXPECT_THROW(decode_json_body("not json"), JsonSyntaxError);
}

std::string nested(int depth, std::string_view open, std::string_view close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// A number beyond a double and nesting far deeper than any file or answer of the launcher are
// damage like any other, so readers that set a damaged file aside do so with these too.
TEST(DecodeJsonBody, OverflowAndDeepNestingAreSyntaxFailures) {
  for (const std::string& text :
       {std::string(R"({"game_port": 1e400})"), std::string("[-1e400]"), nested(MAX_JSON_DEPTH + 1, "[", "]"),
        nested(100000, "[", "]"), nested(MAX_JSON_DEPTH + 1, R"({"a": )", "}")}) {
    EXPECT_THROW(decode_json_body(text), JsonSyntaxError) << text.substr(0, 40);
  }
  EXPECT_EQ(decode_json_body(nested(MAX_JSON_DEPTH, "[", "]")).dump().size(), 2u * MAX_JSON_DEPTH);
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(decode_json_body(R"({"a": ")" + std::string(1000, '[') + R"(\"{"})")["a"].get<std::string>().size(), 1002u);
  EXPECT_EQ(decode_json_body("1e308"), Json(1e308));
}

TEST(DumpFileForm, MatchesTheFileFormat) {
  const Json value = {{"name", "J\xC3\xBCrgen \xF0\x9F\x98\x80"},
                      {"list", Json::array()},
                      {"map", Json::object()},
                      {"n", 8788},
                      {"nested", {{"on", true}}}};
  EXPECT_EQ(dump_file_form(value),
            "{\n"
            "  \"name\": \"J\\u00fcrgen \\ud83d\\ude00\",\n"
            "  \"list\": [],\n"
            "  \"map\": {},\n"
            "  \"n\": 8788,\n"
            "  \"nested\": {\n"
            "    \"on\": true\n"
            "  }\n"
            "}");
}

TEST(DumpOneLine, UsesBlanksAfterSeparatorsAndStaysAscii) {
  EXPECT_EQ(dump_one_line(Json::object()), "{}");
  EXPECT_EQ(dump_one_line(Json{{"username", "\xC3\xA9va"}, {"password", "p w"}, {"list", {1, "x"}}}),
            R"({"username": "\u00e9va", "password": "p w", "list": [1, "x"]})");
}

TEST(EmptyValue, FollowsTheEmptyValueRule) {
  for (const Json& empty : {Json(nullptr), Json(false), Json(0), Json(0.0), Json(""), Json::array(), Json::object()}) {
    EXPECT_TRUE(is_empty_value(empty)) << empty.dump();
  }
  for (const Json& full : {Json(true), Json(1), Json("0"), Json::array({0}), Json{{"a", nullptr}}}) {
    EXPECT_FALSE(is_empty_value(full)) << full.dump();
  }
  EXPECT_TRUE(is_empty_member(Json{{"a", 1}}, "b"));
  EXPECT_TRUE(is_empty_member(Json::array(), "a"));
}

TEST(MemberText, GivesTheTextFormOfAnyMember) {
  const Json object = {{"s", "x"}, {"n", 8788}, {"b", true}, {"z", nullptr}, {"a", {1, 2}}};
  EXPECT_EQ(member_text(object, "s"), "x");
  EXPECT_EQ(member_text(object, "n"), "8788");
  EXPECT_EQ(member_text(object, "b"), "true");
  EXPECT_EQ(member_text(object, "z"), "");
  EXPECT_EQ(member_text(object, "a"), "[1,2]");
  EXPECT_EQ(member_text(object, "missing"), "");
}

// Only a number written as a whole one, within int64, is read: a fraction or an exponent is no
// whole number even when its value is, and a larger number is no int64.
TEST(WholeNumber, ReadsOnlyWholeNumbersInt64Holds) {
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
      {"0", 0},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\"12\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(whole_number(Json::parse(text)), number) << text;
}

}  // namespace
}  // namespace qv
