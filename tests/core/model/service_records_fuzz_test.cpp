// Random byte mutations of valid file, batch, responses and configuration
// documents: every decoder must return a record or a failure, never crash or
// hang, and whatever decodes must encode to text that decodes again.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/model/batches.h"
#include "core/model/files.h"
#include "core/model/provider_config.h"
#include "core/model/responses.h"

namespace drova::model {
namespace {

// Applies one to three random edits to a copy of the text. All randomness comes from the caller's
// generator, so the same generator state gives the same mutant.
std::string mutate(std::string s, std::mt19937& rng) {
  static constexpr std::string_view kAlphabet = "{}[]\",:0123456789.eE+-ntrufalsx\\ \n\t\x01\xff\xc3";
  // Returns an index from 0 to n - 1. n must be at least 1, because n - 1 would wrap around for 0;
  // the callers below keep to that.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::size_t ops = 1 + pick(3);
  for (std::size_t k = 0; k < ops; ++k) {
    // One draw in four takes any byte value; the rest come from the alphabet, which favours JSON
    // punctuation, digits and literal letters so that mutants often get past the first few
    // characters of a parser.
    const char c = pick(4) == 0 ? static_cast<char>(pick(256)) : kAlphabet[pick(kAlphabet.size())];
    // An empty string can only grow: the other edits call pick(s.size()), which needs at least one
    // character. An earlier truncation in the same call can leave the string empty.
    switch (s.empty() ? 1 : pick(5)) {
      case 0: s[pick(s.size())] = c; break;
      case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(s.empty() ? 0 : pick(s.size() + 1)), c); break;
      case 2: s.erase(pick(s.size()), 1 + pick(4)); break;
      case 3: {
        const std::size_t from = pick(s.size());
        // The copied run is capped at 16 bytes and at what remains after from. With 20 characters
        // and from 18, the cap is min(16, 2) = 2, so len is 1 or 2. Since from is below the size,
        // the cap is never 0.
        const std::size_t len = 1 + pick(std::min<std::size_t>(16, s.size() - from));
        s.insert(pick(s.size() + 1), s.substr(from, len));
        break;
      }
      // The new length is below the old one, so this edit cuts at least one character from the
      // end.
      default: s.resize(pick(s.size())); break;
    }
  }
  return s;
}

// Decodes one text on the class road; a success must survive encode/decode.
template <class T>
void class_text(std::string_view text, json::Family family = json::Family::Class) {
  auto v = json::decode_text<T>(text, family);
  if (!v) {
    // A refusal is a valid outcome for a mutant, but it must say why.
    EXPECT_FALSE(v.error().message.empty());
    return;
  }
  const std::string encoded = json::to_string(json::encode(*v));
  auto again = json::decode_text<T>(encoded, family);
  // Only the second decode's success is required here; the two records are not compared.
  EXPECT_TRUE(again) << encoded;
}

// Parses the text and decodes the value on the core road.
template <class T>
void core_value(std::string_view text) {
  auto parsed = json::parse(text);
  // Text that is not JSON never reaches the decoder on this road, so many mutants end here.
  if (!parsed) return;
  auto v = json::decode_value<T>(*parsed, json::Family::Core);
  if (!v) return;
  // The encoded value goes straight back to the decoder without being printed and parsed as text,
  // unlike in class_text.
  auto again = json::decode_value<T>(json::encode(*v), json::Family::Core);
  EXPECT_TRUE(again) << text;
}

// Pairs a valid document with the checks to run on it and on its mutants. The view passed to
// decode is only good for the duration of the call.
struct Seed {
  std::string text;
  std::function<void(std::string_view)> decode;
};

TEST(ServiceRecordsFuzz, MutatedDocumentsNeverCrash) {
  const std::string batch =
      R"({"id":"b","object":"batch","endpoint":"/v1/e","input_file_id":"f","completion_window":"24h","status":"completed","output_file_id":"o","created_at":1,"completed_at":2,"request_counts":{"total":3,"completed":2,"failed":1},"metadata":{"k":["v",1.5e3,null]}})";
  const std::string file =
      R"({"id":"f","object":"file","bytes":12,"created_at":1,"filename":"a.jsonl","purpose":"batch","status":"processed"})";
  const std::string response =
      R"({"id":"r","object":"response","created_at":3,"model":"m","status":"done","output":[{"type":"message","id":"m1","content":[{"type":"output_text","text":"h\u00e9"}]},["r",{"a":1}]],"usage":[1,2,3],"error":"e"})";
  const std::vector<Seed> seeds = {
      {file, [](std::string_view t) { class_text<FileObject>(t); core_value<FileObject>(t); }},
      {R"({"object":"list","data":[)" + file + "," + file + R"(],"has_more":false})",
       [](std::string_view t) { class_text<FileListResponse>(t); core_value<FileListResponse>(t); }},
      {R"({"file":"QUJD","purpose":{"fine-tune":null},"filename":"x"})",
       [](std::string_view t) { class_text<CreateFileRequest>(t); }},
      {R"({"id":"f","object":"file","deleted":true})",
       [](std::string_view t) { class_text<DeleteResponse>(t); core_value<DeleteResponse>(t); }},
      {batch, [](std::string_view t) { class_text<ClassBatchObject>(t); core_value<BatchObject>(t); }},
      {R"({"object":"list","data":[)" + batch + R"(],"first_id":"b","last_id":"b","has_more":true})",
       [](std::string_view t) { class_text<ClassBatchListResponse>(t); core_value<BatchListResponse>(t); }},
      {R"(["f","/v1/e","24h",{"a":[1,2]}])",
       [](std::string_view t) {
         // Goes one step past decoding: a class record that decodes is converted to its core
         // record and serialized. The result is dropped, since only completing the calls matters.
         auto v = json::decode_text<ClassCreateBatchRequest>(t);
         if (v) (void)serialize_create_batch_request(core_record(*v));
       }},
      {response,
       [](std::string_view t) {
         class_text<ClassResponseObject>(t);
         core_value<ResponseObject>(t);
         if (auto v = json::parse(t)) {
           // Conversion runs the other way here, from a core record to a class one, and the record
           // is moved in because it is not needed again.
           if (auto r = deserialize_response_object(*v)) (void)class_record(std::move(*r));
         }
       }},
      {R"({"model":"m","input":[{"role":"user","content":"x"}],"tools":[{"type":"t","config":{"a":1}},{"type":"u","config":"[1]"}],"temperature":0.5,"metadata":"{}"})",
       [](std::string_view t) {
         class_text<ClassCreateResponseRequest>(t);
         if (auto v = json::decode_text<ClassCreateResponseRequest>(t)) {
           (void)serialize_create_response_request(core_record(*v));
         }
       }},
      {R"({"name":"p","display_name":"P","base_url":"https://p.test","auth":{"type":"bearer","env_var":"K"},"endpoints":["chat"],"model_prefixes":["p-"],"param_mappings":{"a":"b"}})",
       [](std::string_view t) {
         class_text<ProviderConfig>(t);
         // The core family is run from text here, not from a parsed value as in core_value.
         class_text<ProviderConfig>(t, json::Family::Core);
       }},
      {R"({"name":"c","base_url":"u","auth_header":{"ApiKey":"X"},"model_prefixes":["c-"]})",
       [](std::string_view t) { class_text<CustomProviderConfig>(t); }},
      {R"({"max_entries":1,"ttl":2,"backend":{"config":{"k":"v"},"type":"open_dal","scheme":"s3"}})",
       [](std::string_view t) {
         class_text<CacheConfig>(t);
         // CacheBackend is given the whole document, not its backend member, so it meets keys
         // meant for another record; a failure with a message is acceptable.
         class_text<CacheBackend>(t);
       }},
      {R"({"global_limit":1.5,"model_limits":{"m":1},"enforcement":"Soft"})",
       [](std::string_view t) { class_text<BudgetConfig>(t); }},
      {R"([1,2,null])", [](std::string_view t) { class_text<RateLimitConfig>(t); }},
      {R"({"ApiKey":"x-api-key"})", [](std::string_view t) { class_text<AuthHeaderFormat>(t); }},
  };
  // One fixed-seed generator serves every document in turn, so adding, removing or reordering
  // entries changes the mutants of those that follow.
  std::mt19937 rng(20261227);
  for (const auto& seed : seeds) {
    seed.decode(seed.text);
    // Each round starts again from the valid text, not from the last mutant, so a document never
    // carries more than three edits.
    for (int i = 0; i < 1500; ++i) seed.decode(mutate(seed.text, rng));
  }
}

}  // namespace
}  // namespace drova::model
