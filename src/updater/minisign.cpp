/*
 * Decodes minisign public keys and signatures and checks update data against them with libsodium.
 * For an update, key and signature are each unwrapped from an outer base64 layer, read line by
 * line as minisign files, and matched by key id before any signature is computed. The signature
 * over the data is checked first, then the global one, and the trusted comment is handed out only
 * when both hold. Bad input comes back as an error value, whereas a libsodium that cannot start
 * throws.
 */
#include "updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "support/path_text.h"

namespace daon::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kInvalidSignature = "The signature verification failed";
constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kUnexpectedKeyId =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only a negative result is a failure; libsodium answers 1 when it was already initialised. A
    // throw leaves the once flag unset, so the next call tries again.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  });
}

// On failure, the offset where decoding stopped.
tl::expected<std::vector<uint8_t>, size_t> decode_base64(std::string_view text) {
  // libsodium 1.0.18 takes bytes from 0x80 up for base64 digits; they are never part of it.
  auto high = std::find_if(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (high != text.end()) return tl::unexpected(static_cast<size_t>(high - text.begin()));
  // Four digits give three bytes, and the extra three cover a remainder the division drops: 56
  // digits get room for 45 bytes and decode to 42.
  std::vector<uint8_t> bytes(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                             &end, sodium_base64_VARIANT_ORIGINAL);
  auto offset = static_cast<size_t>(end - text.data());
  // Given an end pointer, libsodium does not fail on trailing characters but reports where it
  // stopped, so the offset must be compared too. No characters are ignored, so a space or line
  // break inside the text also stops decoding.
  if (rc != 0 || offset != text.size()) {
    return tl::unexpected(offset);
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a text: split at "\n", one "\r" before it dropped; a text ending in "\n" has no
// empty last line.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}

  std::optional<std::string_view> next() {
    // An empty rest ends the sequence, while an empty line in the middle is still returned:
    // "a\r\n\nb" gives "a", "" and "b".
    if (rest_.empty()) return std::nullopt;
    size_t end = rest_.find('\n');
    std::string_view line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  // What has not been handed out yet. It is a view, as are the returned lines, so the text must
  // outlive them.
  std::string_view rest_;
};

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// One base64 line of a minisign file that must decode to exactly `size` bytes.
Result<std::vector<uint8_t>> binary_line(std::optional<std::string_view> line, size_t size) {
  if (!line) return fail(std::string(kInvalidEncoding));
  auto bytes = decode_base64(trimmed(*line));
  // The exact size is what makes the fixed offsets used by the callers of `copy_into` valid. The
  // offset of a decoding error is dropped here.
  if (!bytes || bytes->size() != size) return fail(std::string(kInvalidEncoding));
  return std::move(*bytes);
}

// Does no bounds check: `source` must hold at least `from` + N bytes.
template <size_t N>
void copy_into(std::array<uint8_t, N>& target, const std::vector<uint8_t>& source, size_t from) {
  std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), N, target.begin());
}

bool signature_valid(const std::array<uint8_t, 64>& signature, const uint8_t* message,
                     size_t length, const std::array<uint8_t, 32>& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.data()) == 0;
}

}  // namespace

Result<MinisignPublicKey> MinisignPublicKey::decode(std::string_view text) {
  Lines lines(text);
  // The first line must exist, but its text is neither checked nor signed, so nothing may rely on
  // it.
  if (!lines.next()) return fail(std::string(kInvalidEncoding));  // untrusted comment
  // The 42 bytes are the algorithm at 0, the key id at 2 and the key at 10.
  auto bytes = binary_line(lines.next(), 2 + 8 + 32);
  if (!bytes) return fail(bytes.error());
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail(std::string(kUnsupportedAlgorithm));
  MinisignPublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

Result<MinisignSignature> MinisignSignature::decode(std::string_view text) {
  Lines lines(text);
  if (!lines.next()) return fail(std::string(kInvalidEncoding));  // untrusted comment
  auto signature_bytes = binary_line(lines.next(), 2 + 8 + 64);
  if (!signature_bytes) return fail(signature_bytes.error());
  // This line is not trimmed, unlike the base64 ones: its exact text is signed, so dropping a
  // trailing space would make the global signature fail.
  auto comment_line = lines.next();
  if (!comment_line || !comment_line->starts_with(kTrustedCommentPrefix)) {
    return fail(std::string(kInvalidEncoding));
  }
  auto global_bytes = binary_line(lines.next(), 64);
  if (!global_bytes) return fail(global_bytes.error());

  MinisignSignature signature;
  const auto& bytes = *signature_bytes;
  if (bytes[0] == 'E' && bytes[1] == 'd') {
    signature.prehashed = false;
  } else if (bytes[0] == 'E' && bytes[1] == 'D') {
    signature.prehashed = true;
  } else {
    return fail(std::string(kUnexpectedAlgorithm));
  }
  copy_into(signature.key_id, bytes, 2);
  copy_into(signature.signature, bytes, 10);
  signature.trusted_comment = std::string(comment_line->substr(kTrustedCommentPrefix.size()));
  copy_into(signature.global_signature, *global_bytes, 0);
  return signature;
}

Status verify_minisign(const MinisignPublicKey& key, std::string_view data,
                       const MinisignSignature& signature) {
  ensure_sodium();
  // A different id gives a clearer error than a failed signature would. An equal id proves nothing
  // by itself, since the id is not covered by either signature.
  if (key.key_id != signature.key_id) return fail(std::string(kUnexpectedKeyId));

  const auto* message = reinterpret_cast<const uint8_t*>(data.data());
  bool valid = false;
  if (signature.prehashed) {
    // The hash is unkeyed BLAKE2b at its full 64 bytes. The output length enters the hash, so a
    // shorter digest would be a different value, not a prefix, and no signature would match.
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), message, data.size(), nullptr, 0);
    valid = signature_valid(signature.signature, digest.data(), digest.size(), key.key);
  } else {
    valid = signature_valid(signature.signature, message, data.size(), key.key);
  }
  if (!valid) return fail(std::string(kInvalidSignature));

  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, so a comment of 10 bytes makes a message of 74.
  std::vector<uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  // Without this second check the comment could be changed while the signature over the data still
  // held.
  if (!signature_valid(signature.global_signature, signed_comment.data(), signed_comment.size(),
                       key.key)) {
    return fail(std::string(kInvalidSignature));
  }
  return {};
}

Result<std::string> decode_base64_text(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) {
    size_t offset = bytes.error();
    // A stop at the end of the text or at "=" is a matter of length or padding; elsewhere the byte
    // is named by its number: "QUJ*" gives symbol 42, offset 3.
    if (offset < base64.size() && base64[offset] != '=') {
      auto symbol = static_cast<unsigned char>(base64[offset]);
      return fail(fmt::format("Invalid symbol {}, offset {}.", symbol, offset));
    }
    return fail("Invalid base64 length or padding.");
  }
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) {
    return fail(fmt::format(
        "The signature {} could not be decoded, please check if it is a valid base64 string.",
        base64));
  }
  return text;
}

Result<std::string> verify_update_signature(std::string_view data,
                                            std::string_view signature_base64,
                                            std::string_view public_key_base64) {
  // The key is decoded before the signature is looked at, so when both are malformed the error is
  // about the key.
  auto key_text = decode_base64_text(public_key_base64);
  if (!key_text) return fail(key_text.error());
  auto key = MinisignPublicKey::decode(*key_text);
  if (!key) return fail(key.error());
  auto signature_text = decode_base64_text(signature_base64);
  if (!signature_text) return fail(signature_text.error());
  auto signature = MinisignSignature::decode(*signature_text);
  if (!signature) return fail(signature.error());
  if (auto verified = verify_minisign(*key, data, *signature); !verified) {
    return fail(verified.error());
  }
  return std::move(signature->trusted_comment);
}

}  // namespace daon::updater
