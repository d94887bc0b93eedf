#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::updater {

// A minisign public-key file: an untrusted comment line, then the key line ("Ed", key id,
// Ed25519 key; base64).
struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};

  static Result<MinisignPublicKey> decode(std::string_view text);
};

// A minisign signature file: untrusted comment, signature line ("Ed" legacy or "ED" pre-hashed,
// key id, signature), "trusted comment: ..." and the global signature over signature and
// trusted comment.
struct MinisignSignature {
  bool prehashed = true;
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};

  static Result<MinisignSignature> decode(std::string_view text);
};

Status verify_minisign(const MinisignPublicKey& key, std::string_view data,
                       const MinisignSignature& signature);

// Decodes standard padded base64 into text that must be valid UTF-8.
Result<std::string> decode_base64_text(std::string_view base64);

// Checks `data` against a signature and a public key, each given as base64 of the whole
// minisign file. Answers the signature's trusted comment, which the signature covers too.
Result<std::string> verify_update_signature(std::string_view data, std::string_view signature_base64,
                               std::string_view public_key_base64);

}  // namespace daon::updater
