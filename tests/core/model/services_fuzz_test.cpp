// Random byte mutations of valid service documents, fixed seed and bounded
// count: every decoder must return a record or a failure, never crash, hang
// or read out of bounds (the asan preset runs this too).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/model/audio.h"
#include "core/model/embeddings.h"
#include "core/model/images.h"
#include "core/model/models.h"
#include "core/model/moderation.h"
#include "core/model/ocr.h"
#include "core/model/rerank.h"
#include "core/model/search.h"

namespace drova::model {
namespace {

// Holds a valid document and a type-erased decoder for it, which lets targets for different record
// types share one vector.
struct Target {
  std::string document;
  std::function<void(std::string_view)> decode;
};

// Every road: class and core family from text, core family from the parsed
// value; a success must encode and decode again.
template <class T>
Target target(std::string document) {
  // The lambda captures nothing: T is fixed at compile time, and the text arrives with each call,
  // be it the original document or a mutant.
  return Target{std::move(document), [](std::string_view text) {
                  for (auto family : {json::Family::Class, json::Family::Core}) {
                    if (auto r = json::decode_text<T>(text, family)) {
                      // Encoding and decoding must use the family that accepted the text, because
                      // the families differ in what they accept. The check is on success only, not
                      // on equality.
                      EXPECT_TRUE(json::decode_value<T>(json::encode(*r), family).has_value()) << text;
                    }
                  }
                  // The outcome is discarded: on this road the decoder only has to return.
                  if (auto v = json::parse(text)) (void)json::decode_value<T>(*v, json::Family::Core);
                }};
}

// Applies one to four random edits and returns the changed copy. Some edits do nothing on an empty
// string, so a mutant can have fewer real changes than edits.
std::string mutate(std::string s, std::mt19937& rng) {
  // As a char array this includes the terminating zero, which is why the picks below use sizeof
  // minus 1. Bytes above 0x7f are picked singly, which often leaves broken UTF-8.
  static constexpr char kInteresting[] = "{}[]\",:\\0123456789-+.eEtrufalsn \x01\x7f\xc3\xa9\xff";
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits; ++e) {
    // The position is an existing character, or 0 for an empty string, because pick needs n of at
    // least 1. Insertions therefore land before some character, never after the last one.
    const std::size_t at = s.empty() ? 0 : pick(s.size());
    switch (pick(6)) {
      case 0:
        if (!s.empty()) s[at] = kInteresting[pick(sizeof(kInteresting) - 1)];
        break;
      case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), kInteresting[pick(sizeof(kInteresting) - 1)]); break;
      case 2:
        // The count may run past the end, and erase then stops there: at position 8 of 10, a count
        // of 4 removes two characters.
        if (!s.empty()) s.erase(at, 1 + pick(4));
        break;
      // Keeps the first at characters, so at least one is lost, and position 0 empties the string.
      case 3: s.resize(at); break;
      case 4:
        // substr makes its own copy before the insertion and shortens runs that reach the end, so
        // repeating part of the string inside itself is well defined.
        if (!s.empty()) s.insert(at, s.substr(pick(s.size()), 1 + pick(16)));
        break;
      default:
        if (!s.empty()) s[at] = static_cast<char>(pick(256));
        break;
    }
  }
  return s;
}

TEST(ServiceRecordsFuzz, MutatedDocumentsNeverCrash) {
  // Documents mix key form with positional arrays on purpose. The second SearchResponse result has
  // three elements, a form the search tests expect the class family to refuse and the core family
  // to accept.
  const std::vector<Target> targets = {
      target<EmbeddingRequest>(R"({"model":"m","input":["a","b"],"encoding_format":{"base64":null},"dimensions":3,"user":"u"})"),
      target<EmbeddingObject>(R"({"object":"embedding","embedding":"AACAPwAAIMDNzMw9","index":0})"),
      target<std::vector<EmbeddingObject>>(R"([{"object":"embedding","embedding":[1,-2.5e-3,0],"index":0},["e",[],1]])"),
      target<EmbeddingResponse>(R"({"object":"list","data":[{"object":"embedding","embedding":"AAAAPw==","index":0}],"model":"m","usage":{"prompt_tokens":1,"total_tokens":1,"prompt_tokens_details":[0,0]}})"),
      target<CreateImageRequest>(R"({"prompt":"p","model":"m","n":2,"size":"s","quality":"q","style":"v","response_format":"url","user":"u"})"),
      target<ImagesResponse>(R"({"created":1,"data":[{"url":"u","b64_json":null},["a","b","c"],[]]})"),
      target<CreateSpeechRequest>(R"(["tts","hello","alloy","mp3",1.5])"),
      target<CreateTranscriptionRequest>(R"({"model":"w","file":"AAAA","language":"en","temperature":0.2})"),
      target<TranscriptionResponse>(R"({"text":"t","duration":1.5,"segments":[{"id":0,"start":0,"end":1.5,"text":"t"},[1,1.5,2,"u"]]})"),
      target<ModerationRequest>(R"({"input":["a","b"],"model":"m"})"),
      target<ModerationResponse>(R"({"id":"i","model":"m","results":[{"flagged":true,"categories":{"sexual":false,"hate":true,"self-harm":false,"violence":true},"category_scores":[0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1,0]}]})"),
      target<RerankRequest>(R"({"model":"m","query":"q","documents":["a",{"text":"b","x":[1]}],"top_n":1,"return_documents":true})"),
      target<RerankResponse>(R"({"id":"r","results":[{"index":0,"relevance_score":0.5,"document":{"text":"d"}},[1,0.25]],"meta":{"b":[1,{"c":null}],"a":"x"}})"),
      target<SearchRequest>(R"({"model":"m","query":"q","max_results":3,"search_domain_filter":["a.org"],"country":"DE"})"),
      target<SearchResponse>(R"({"results":[{"title":"t","url":"u","snippet":"s","date":"d"},["t","u","s"]],"model":"m"})"),
      target<OcrRequest>(R"({"model":"m","document":{"type":"document_url","url":"u"},"pages":[0,1],"include_image_base64":true})"),
      target<OcrDocument>(R"(["base64","ZGF0YQ==","application/pdf"])"),
      target<OcrPage>(R"({"index":0,"markdown":"# x","images":[{"id":"i","image_base64":"b"},["j"]],"dimensions":{"width":1,"height":2}})"),
      target<OcrResponse>(R"({"pages":[[0,"m",null,[1,2]]],"model":"ocr","usage":[1,2,3,null]})"),
      target<ModelsListResponse>(R"({"object":"list","data":[{"id":"a","object":"model","created":1,"owned_by":"o"},["b","model",2,"p"]]})"),
  };
  // The fixed seed makes a failure repeatable with the same build. The generator is shared, so
  // changing one target's draws shifts the mutants of all later targets.
  std::mt19937 rng(20240611);
  for (const auto& t : targets) {
    t.decode(t.document);
    // Mutants are always made from the valid document, so damage does not build up over the 2000
    // rounds.
    for (int i = 0; i < 2000; ++i) t.decode(mutate(t.document, rng));
  }
}

}  // namespace
}  // namespace drova::model
