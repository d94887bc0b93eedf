/*
 * Checks signature verification against key pairs and signatures made by a test helper, by
 * damaging one part at a time. A signature file has four lines: an untrusted comment, the base64
 * signature, a trusted comment and a base64 global signature. The tests split the file, edit a
 * line or its decoded bytes, join it again and expect the exact error for that part.
 * verify_update_signature takes the signature file and the key file each wrapped in one more layer
 * of base64, so errors in the outer and inner layers are tested separately.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <memory>
#include <sstream>

#include "common/temp_dir.h"
#include "test_support.h"

namespace daon::updater {
namespace {

using test::TempDir;
using testing::MinisignKeyPair;
using testing::to_base64;

constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";

// A final newline yields no extra empty line, so join_lines restores a file that ended in one.
// Carriage returns stay in the lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::string from_base64(const std::string& text) {
  // Decoding turns four characters into at most three bytes, so a buffer as long as the text is
  // always enough. It is cut to the real length afterwards.
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  // No end pointer is passed, so libsodium fails unless the whole text is consumed, and trailing
  // junk cannot go unnoticed.
  EXPECT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  bytes.resize(length);
  return bytes;
}

// Changes the decoded bytes of one base64 line of a minisign file.
std::string edit_binary_line(const std::string& file, size_t line,
                             const std::function<void(std::string&)>& edit) {
  auto lines = split_lines(file);
  std::string bytes = from_base64(lines.at(line));
  edit(bytes);
  lines[line] = to_base64(bytes);
  return join_lines(lines);
}

// The key pairs belong to the whole suite and the tests only read them, so no test depends on
// another. Tests that damage something work on copies.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each key pair is given the path of its folder, so the folders are created first and, on the
    // way down, removed only after the keys.
    folder_ = std::make_unique<TempDir>();
    other_folder_ = std::make_unique<TempDir>();
    key_ = std::make_unique<MinisignKeyPair>(folder_->path());
    other_key_ = std::make_unique<MinisignKeyPair>(other_folder_->path());
  }
  static void TearDownTestSuite() {
    key_.reset();
    other_key_.reset();
    folder_.reset();
    other_folder_.reset();
  }

  // Adds the outer base64 layer, so tests can pass a plain signature file. On success the result
  // is the trusted comment. The default key is looked up at each call, after the suite setup has
  // filled key_.
  static Result<std::string> verify(std::string_view data, const std::string& signature_file,
                       const MinisignKeyPair& key = *key_) {
    return verify_update_signature(data, to_base64(signature_file), key.public_key_base64());
  }

  static inline std::unique_ptr<TempDir> folder_;
  static inline std::unique_ptr<TempDir> other_folder_;
  static inline std::unique_ptr<MinisignKeyPair> key_;
  static inline std::unique_ptr<MinisignKeyPair> other_key_;
  const std::string data_ = "an update archive\n";
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheTool) {
  // A legacy signature covers the data itself and a pre-hashed one covers its hash. Both must
  // verify, and the decoded flag must tell them apart.
  for (bool legacy : {false, true}) {
    std::string signature = key_->sign(data_, legacy, "timestamp:1 file:app.tar.gz");
    auto verified = verify(data_, signature);
    ASSERT_TRUE(verified) << (legacy ? "legacy" : "pre-hashed");
    EXPECT_EQ(*verified, "timestamp:1 file:app.tar.gz");
    auto decoded = MinisignSignature::decode(signature);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->prehashed, !legacy);
    EXPECT_EQ(decoded->trusted_comment, "timestamp:1 file:app.tar.gz");
  }
}

TEST_F(MinisignTest, AcceptsAnEmptyFileSignedAsSuch) { EXPECT_TRUE(verify("", key_->sign(""))); }

TEST_F(MinisignTest, OneChangedByteFailsWithItsText) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    std::string signature = key_->sign(data_, legacy);

    std::string changed_data = data_;
    // Flips the lowest bit of the fourth byte, turning the "u" of "update" into "t".
    changed_data[3] ^= 1;
    auto result = verify(changed_data, signature);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kVerificationFailed);

    result = verify("", signature);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kVerificationFailed);

    // The decoded line holds two algorithm bytes, eight bytes of key id and then the 64-byte
    // signature, so index 40 falls inside the signature.
    auto changed_signature = edit_binary_line(signature, 1, [](std::string& b) { b[40] ^= 1; });
    result = verify(data_, changed_signature);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kVerificationFailed);

    auto lines = split_lines(signature);
    // The trusted comment is still readable text after this change. It fails because the global
    // signature on the last line covers the comment as well.
    lines[2].back() ^= 1;
    result = verify(data_, join_lines(lines));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kVerificationFailed);

    auto changed_global = edit_binary_line(signature, 3, [](std::string& b) { b[0] ^= 1; });
    result = verify(data_, changed_global);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kVerificationFailed);

    // Index 5 lies in the key id, bytes 2 to 9. The id is compared before any signature is
    // checked, so the error names a different key and not a failed verification.
    auto changed_key_id = edit_binary_line(signature, 1, [](std::string& b) { b[5] ^= 1; });
    result = verify(data_, changed_key_id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kDifferentKey);
  }
}

// Tries the mismatch both ways: a foreign signature with our key, and our signature with a foreign
// key.
TEST_F(MinisignTest, AnotherKeyIsNamedAsSuch) {
  auto result = verify(data_, other_key_->sign(data_));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kDifferentKey);
  result = verify(data_, key_->sign(data_), *other_key_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kDifferentKey);
}

TEST_F(MinisignTest, AlgorithmsAreChecked) {
  std::string signature = key_->sign(data_);
  // The second algorithm byte is "D" for pre-hashed and "d" for legacy. Relabelled as legacy, the
  // signature is checked against the data instead of its hash, and so it fails even though neither
  // the data nor the signature bytes changed.
  auto legacy_claim = edit_binary_line(signature, 1, [](std::string& b) { b[1] = 'd'; });
  auto result = verify(data_, legacy_claim);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kVerificationFailed);

  auto unknown = edit_binary_line(signature, 1, [](std::string& b) { b[1] = 'X'; });
  result = verify(data_, unknown);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Unexpected signature algorithm");

  std::string key_file = from_base64(key_->public_key_base64());
  // "D" is valid in a signature but not in a public key, so the key is refused with a message of
  // its own.
  auto other_algorithm = edit_binary_line(key_file, 1, [](std::string& b) { b[1] = 'D'; });
  result = verify_update_signature(data_, to_base64(signature), to_base64(other_algorithm));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "This signature algorithm is not supported by this implementation");
}

TEST_F(MinisignTest, MalformedFilesAreInvalidEncoding) {
  std::string signature = key_->sign(data_);
  auto lines = split_lines(signature);
  // Beyond missing lines, the list holds a third line without the trusted prefix and three bad
  // base64 lines. Dropping four characters leaves valid base64 that decodes to 71 bytes instead of
  // 74, an added "!" is outside the alphabet, and 40 characters of the global signature give 30
  // bytes instead of 64.
  std::vector<std::string> broken = {
      "",
      lines[0] + "\n",
      join_lines({lines[0], lines[1]}),
      join_lines({lines[0], lines[1], lines[2]}),
      join_lines({lines[0], lines[1], "untrusted comment: x", lines[3]}),
      join_lines({lines[0], lines[1].substr(4), lines[2], lines[3]}),
      join_lines({lines[0], lines[1] + "!", lines[2], lines[3]}),
      join_lines({lines[0], lines[1], lines[2], lines[3].substr(0, 40)}),
  };
  for (const auto& text : broken) {
    auto result = verify(data_, text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), kInvalidEncoding) << text;
  }
  // Carriage returns and spaces around the base64 lines are tolerated.
  EXPECT_TRUE(verify(data_, join_lines({lines[0] + "\r", " " + lines[1] + " \r", lines[2] + "\r",
                                        lines[3] + "\r"})));

  std::string key_file = from_base64(key_->public_key_base64());
  auto key_lines = split_lines(key_file);
  // A key line decodes to 42 bytes, and its first 20 characters give just 15, so the length check
  // must catch it.
  for (const auto& text : {std::string(), key_lines[0] + "\n",
                           join_lines({key_lines[0], key_lines[1].substr(0, 20)})}) {
    auto result = verify_update_signature(data_, to_base64(signature), to_base64(text));
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), kInvalidEncoding) << text;
  }
}

TEST_F(MinisignTest, OuterBase64ErrorsAreReported) {
  auto result = verify_update_signature(data_, "!abc", key_->public_key_base64());
  ASSERT_FALSE(result);
  // The number is the byte value of the offending character, 33 for "!", followed by its position
  // counted from zero.
  EXPECT_EQ(result.error(), "Invalid symbol 33, offset 0.");

  result = verify_update_signature(data_, "abc", key_->public_key_base64());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid base64 length or padding.");

  std::string high_byte = to_base64(key_->sign(data_));
  // C6 must be reported as 198. Printed as a signed char it would come out negative.
  high_byte[10] = '\xc6';
  result = verify_update_signature(data_, high_byte, key_->public_key_base64());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid symbol 198, offset 10.");

  auto lines = split_lines(key_->sign(data_));
  // The outer base64 is intact this time and the bad characters sit in the inner line, so the
  // general encoding error is expected rather than a symbol and an offset.
  lines[1].replace(20, 2, "\xc3\xa9");  // "é": valid text, but no base64
  result = verify(data_, join_lines(lines));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kInvalidEncoding);

  // This is correct base64, but the decoded bytes are not valid UTF-8. The message quotes the
  // encoded form, which is always printable.
  std::string not_text = to_base64("\xff\xfe");
  result = verify_update_signature(data_, not_text, key_->public_key_base64());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The signature " + not_text +
                                " could not be decoded, please check if it is a valid base64 "
                                "string.");

  result = verify_update_signature(data_, to_base64(key_->sign(data_)), "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kInvalidEncoding);
}

}  // namespace
}  // namespace daon::updater
