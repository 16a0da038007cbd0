/*
 * Converts embedding records from and to JSON and unpacks vectors that arrive as base64 text.
 * Reader overloads go through read_class and json::Value overloads through read_core. When the
 * embedding field holds a string, EmbeddingVectorCodec in the header calls decode_f32_base64, and
 * f32_base64_failure words the error if that returns false.
 */
#include "core/model/embeddings.h"

#include <bit>
#include <cstring>

#include "core/model/service_decoding.h"

namespace drova::model {

namespace detail {

namespace {

// Gives -1 for '=' too, so padding before the end of the text makes the decoder fail.
int base64_digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool decode_f32_base64(std::string_view text, std::vector<double>& out) {
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  // Padding may be absent, but if present it must complete a group of four: "AACAPw==" and
  // "AACAPw" pass, "AACAPw=" fails.
  if (pad > 0 && text.size() % 4 != 0) return false;
  const std::string_view digits = text.substr(0, text.size() - pad);
  // A single leftover digit carries six bits, too few for a byte.
  if (digits.size() % 4 == 1) return false;

  std::vector<unsigned char> bytes;
  bytes.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : digits) {
    const int d = base64_digit(c);
    if (d < 0) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<unsigned char>(acc >> bits));
      // Clears the bits just emitted. At most four remain, so the next shift by six cannot
      // overflow acc.
      acc &= (1u << bits) - 1;
    }
  }
  // Bits left over in the last digit are dropped, as lenient decoders do.
  if (bytes.size() % 4 != 0) return false;

  // Touched only after every check has passed, so a failed decode leaves out as it was. Empty text
  // succeeds with an empty vector.
  out.clear();
  out.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Built with shifts, so the result does not depend on the host's byte order: bytes 00 00 80 3F
    // give 0x3F800000, which is 1.0.
    const std::uint32_t le = static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
                             static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
                             static_cast<std::uint32_t>(bytes[i + 3]) << 24;
    out.push_back(static_cast<double>(std::bit_cast<float>(le)));
  }
  return true;
}

std::string f32_base64_failure(std::string_view text) {
  return json::msg::invalid_value(json::msg::found_string(text), "a sequence or base64 little-endian f32 values");
}

}  // namespace detail

std::expected<EmbeddingRequest, json::Error> deserialize_embedding_request(json::Reader& reader) {
  return detail::read_class<EmbeddingRequest>(reader);
}
std::expected<EmbeddingInput, json::Error> deserialize_embedding_input(json::Reader& reader) {
  return detail::read_class<EmbeddingInput>(reader);
}
std::expected<EmbeddingFormat, json::Error> deserialize_embedding_format(json::Reader& reader) {
  return detail::read_class<EmbeddingFormat>(reader);
}
std::expected<EmbeddingResponse, json::Error> deserialize_embedding_response(json::Reader& reader) {
  return detail::read_class<EmbeddingResponse>(reader);
}
std::expected<EmbeddingObject, json::Error> deserialize_embedding_object(json::Reader& reader) {
  return detail::read_class<EmbeddingObject>(reader);
}

std::expected<EmbeddingResponse, json::Error> deserialize_embedding_response(json::Value answer) {
  return detail::read_core<EmbeddingResponse>(answer);
}
std::expected<std::vector<EmbeddingObject>, json::Error> deserialize_embedding_object(json::Value data) {
  return detail::read_core<std::vector<EmbeddingObject>>(data);
}

json::Value serialize_embedding_request(const EmbeddingRequest& request) { return json::encode(request); }
json::Value serialize_embedding_input(const EmbeddingInput& input) { return json::encode(input); }

}  // namespace drova::model
