/*
 * Exercises the code that turns structs into JSON and back, driven by one visit_fields list per
 * struct. That list fixes the key order of the output and names the fields the reader looks for,
 * and the type of a member decides which values are accepted. The writer tests compare the text
 * form with the Json value form; the reader tests feed written text, or a value parsed from it,
 * back in and expect an equal struct.
 */
#include "support/record.h"

#include <gtest/gtest.h>

#include "support/record_reader.h"

namespace daon {
namespace {

enum class Shade { light, dark };

// The argument is unnamed because its type alone picks the overload. The texts stand in the order
// of the enumerators, and "dark-ish" differs from the name dark so that a mix-up of the two shows.
constexpr std::array<std::string_view, 2> enum_texts(Shade) { return {"light", "dark-ish"}; }

struct Leaf {
  static constexpr std::string_view kRecordName = "Leaf";

  std::string name;
  std::optional<uint64_t> size;

  bool operator==(const Leaf&) const = default;
};

// Self may be const or not, so one list can serve both writing a const record and filling in a new
// one.
template <RecordRef<Leaf> Self, class Visit>
void visit_fields(Self& leaf, Visit&& visit) {
  visit("name", leaf.name);
  visit("size", leaf.size);
}

struct Sample {
  static constexpr std::string_view kRecordName = "Sample";

  Shade shade = Shade::light;
  std::string path;
  std::string label;
  std::optional<std::string> note;
  unsigned __int128 stamp = 0;
  bool on = false;
  std::vector<Leaf> leaves;

  bool operator==(const Sample&) const = default;
};

template <RecordRef<Sample> Self, class Visit>
void visit_fields(Self& sample, Visit&& visit) {
  visit("shade", sample.shade);
  // TextForm::path asks for the display form, so bad bytes are already replaced when the value is
  // built. The plain text fields keep theirs until the value is dumped.
  visit({"path", TextForm::path}, sample.path);
  visit("label", sample.label);
  visit("note", sample.note);
  visit("stamp", sample.stamp);
  visit("on", sample.on);
  visit("leaves", sample.leaves);
}

std::string written(const Sample& sample) {
  std::string text;
  {
    JsonTextWriter out(text);
    write_record(out, sample);
  }
  return text;
}

Sample full_sample() {
  Sample sample;
  sample.shade = Shade::dark;
  sample.path = "/home/\xED\x95\x9C/a\"b";
  // A syllable in decomposed form, which has to come through without being composed.
  sample.label = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
  sample.note = "tab\there";
  // 2^64 + 5 does not fit in 64 bits, so it shows that the full width is written and read.
  sample.stamp = (static_cast<unsigned __int128>(1) << 64) + 5;
  sample.on = true;
  sample.leaves = {{"a", 1}, {"b", std::nullopt}};
  return sample;
}

TEST(RecordWriter, WritesEveryFieldInListOrder) {
  // Hangul is written as it is, while the quote and the tab are escaped. An empty optional becomes
  // null and keeps its key.
  EXPECT_EQ(written(full_sample()),
            R"({"shade":"dark-ish","path":"/home/)"
            "\xED\x95\x9C"
            R"(/a\"b","label":")"
            "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"
            R"(","note":"tab\there",)"
            R"("stamp":18446744073709551621,"on":true,)"
            R"("leaves":[{"name":"a","size":1},{"name":"b","size":null}]})");
  EXPECT_EQ(written(Sample{}),
            R"({"shade":"light","path":"","label":"","note":null,"stamp":0,"on":false,)"
            R"("leaves":[]})");
}

// The text form and the Json value form come from the same list; they differ only where a Json
// value cannot hold the number.
TEST(RecordWriter, JsonValueDumpsToTheWrittenText) {
  const std::string bad_bytes[] = {"bad\xFFname", "cut\xED\x95", "sur\xED\xA0\x80", "ok"};
  for (const auto& bytes : bad_bytes) {
    Sample sample = full_sample();
    // A stamp that fits in 64 bits, because a wider one would turn into a floating point number in
    // the Json value and the two texts would differ.
    sample.stamp = 1700000000000;
    sample.path = "/x/" + bytes;
    sample.label = bytes;
    sample.note = bytes;
    // The arguments ask for compact output with non-ASCII text left unescaped. The replace handler
    // puts U+FFFD where dump would otherwise throw on invalid UTF-8.
    EXPECT_EQ(record_json(sample).dump(-1, ' ', false, Json::error_handler_t::replace),
              written(sample));
  }
  Sample wide = full_sample();
  // Doubles near 2^64 lie thousands apart, so the 5 at the end is lost in this form.
  EXPECT_EQ(record_json(wide)["stamp"], Json(static_cast<double>(wide.stamp)));
}

TEST(RecordWriter, PathsAreWrittenInDisplayForm) {
  Sample sample;
  sample.path = "/x/bad\xFF";
  EXPECT_EQ(record_json(sample)["path"], Json("/x/bad\xEF\xBF\xBD"));
}

TEST(RecordReader, ReadsWhatTheWriterWrote) {
  const Sample sample = full_sample();
  auto read = record_from_json_text<Sample>(written(sample));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample);
  // The second reader takes the same input but gives an empty result instead of an error text.
  auto quiet = record_from_json_text_or_nothing<Sample>(written(sample));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(*quiet, sample);
}

TEST(RecordReader, OptionalFieldsMayBeLeftOutOrNull) {
  // The note is missing altogether, one size is null and the other is left out; all three read as
  // empty. The unknown key "extra" is skipped together with its nested content.
  auto read = record_from_json_text<Sample>(
      R"({"shade":"light","path":"/p","label":"l","stamp":1,"on":false,)"
      R"("leaves":[{"name":"n","size":null},{"name":"m"}],"extra":[{"deep":[1]}]})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->note, std::nullopt);
  EXPECT_EQ(read->leaves, (std::vector<Leaf>{{"n", std::nullopt}, {"m", std::nullopt}}));
}

TEST(RecordReader, RefusesWhatTheListDoesNotAllow) {
  // The remaining required fields, so that the first cases have one thing wrong each.
  const std::string rest = R"("path":"/p","label":"l","stamp":1,"on":false,"leaves":[]})";
  // For a refused scalar the column is that of its last character: in the first case "dim" fills
  // columns 10 to 14. A map in the wrong place is reported at its opening brace, and a missing
  // field at the closing one. Reading stops at the first problem, so the texts without a path
  // still report the bad value. The 39-digit stamp is 2^128, one more than the largest value
  // allowed.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"shade":"dim",)" + rest,
       "unknown variant \"dim\", expected one of `light`, `dark-ish` at line 1 column 14"},
      {R"({"shade":null,)" + rest, "invalid type: null, expected a string at line 1 column 13"},
      {R"({"shade":"light","note":1,)" + rest,
       "invalid type: integer `1`, expected a string at line 1 column 25"},
      {R"({"shade":"light","stamp":-1})",
       "invalid value: integer `-1`, expected an unsigned 128-bit integer at line 1 column 27"},
      {R"({"shade":"light","stamp":340282366920938463463374607431768211456})",
       "invalid value: integer `340282366920938463463374607431768211456`, expected an unsigned "
       "128-bit integer at line 1 column 64"},
      {R"({"shade":"light","leaves":[{"name":"n","size":1.5}]})",
       "invalid type: floating point `1.5`, expected an unsigned 64-bit integer at line 1 "
       "column 49"},
      {R"({"shade":"light","leaves":{}})",
       "invalid type: map, expected a sequence at line 1 column 27"},
      {R"({"shade":"light","leaves":["x"]})",
       "invalid type: string \"x\", expected struct Leaf at line 1 column 30"},
      {R"({"shade":"light","leaves":[{}]})", "missing field `name` at line 1 column 29"},
  };
  for (const auto& [text, error] : cases) {
    auto read = record_from_json_text<Sample>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), error);
    EXPECT_FALSE(record_from_json_text_or_nothing<Sample>(text)) << text;
  }
}

TEST(RecordReader, ParsedValueFollowsTheTextRules) {
  Sample sample = full_sample();
  // The wide stamp would not survive Json::parse exactly, so a small one is used for the round
  // trip.
  sample.stamp = 5;
  Json value = Json::parse(written(sample));
  value["unknown"] = Json::parse(R"([[{"a":[]}]])");
  auto read = record_from_json<Sample>(value);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample);

  // Errors from a parsed value carry no line or column, as it no longer knows its place in a text.
  value["leaves"][1].erase("name");
  EXPECT_EQ(record_from_json<Sample>(value).error(), "missing field `name`");
  value["leaves"] = Json::array({Json::array()});
  EXPECT_EQ(record_from_json<Sample>(value).error(),
            "invalid type: sequence, expected struct Leaf");
}

TEST(TextEnum, EachValueHasOneText) {
  EXPECT_EQ(text_of(Shade::dark), "dark-ish");
  EXPECT_EQ(enum_from_text<Shade>("light"), Shade::light);
  // The lookup goes by the written text, so the enumerator's own name finds nothing.
  EXPECT_EQ(enum_from_text<Shade>("dark"), std::nullopt);
}

}  // namespace
}  // namespace daon
