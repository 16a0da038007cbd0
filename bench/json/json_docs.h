// The JSON documents the JSON benchmarks read: a ~1 MB chat-completion answer
// (many choices with long multilingual texts, escapes and tool calls) and a
// ~300-byte stream chunk. Generated deterministically, so every run and every
// tool (json_python.py reads them through --dump-json-docs) sees the same bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace drova::bench {

namespace docs_detail {

struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// JSON string contents (already escaped) of about `bytes` bytes of prose.
inline std::string prose(Lcg& rng, std::size_t bytes) {
  static constexpr std::string_view kWords[] = {
      "the",     "model",      "answers", "with",        "a",           "list",     "of",     "steps",
      "naïve",   "café",       "résumé",  "日本語の",    "テキスト",    "数据",     "模型",   "🙂",
      "\\\"quoted\\\"", "path\\/to", "x = 3.14;", "tabs\\tand", "new\\nline", "€12.50", "Größe", "ok",
      "function", "arguments", "return", "value",      "JSON",    "stream",      "token",       "usage",
  };
  std::string out;
  while (out.size() < bytes) {
    out += kWords[rng.next() % std::size(kWords)];
    out += (rng.next() % 11 == 0) ? "\\n" : " ";
  }
  return out;
}

}  // namespace docs_detail

inline std::string chat_completion_doc() {
  docs_detail::Lcg rng;
  std::string doc = R"({"id":"chatcmpl-9xYzAbCdEfGhIjKlMnOpQrStUvWx","object":"chat.completion","created":1717171717,)"
                    R"("model":"gpt-4o-2024-08-06","choices":[)";
  for (int i = 0; doc.size() < 1'000'000; ++i) {
    if (i > 0) doc += ',';
    doc += R"({"index":)" + std::to_string(i) + R"(,"message":{"role":"assistant","content":")";
    doc += docs_detail::prose(rng, 1500 + rng.next() % 1500);
    doc += R"(","refusal":null)";
    if (i % 3 == 0) {
      doc += R"(,"tool_calls":[{"id":"call_)" + std::to_string(rng.next()) +
             R"(","type":"function","function":{"name":"get_weather","arguments":"{\"city\":\"Zürich\",\"days\":)" +
             std::to_string(rng.next() % 14) + R"(,\"units\":\"metric\"}"}}])";
    }
    doc += R"(},"logprobs":null,"finish_reason":")";
    doc += (i % 3 == 0) ? "tool_calls" : "stop";
    doc += R"("})";
  }
  doc += R"(],"usage":{"prompt_tokens":1234,"completion_tokens":250000,"total_tokens":251234,)"
         R"("prompt_tokens_details":{"cached_tokens":1024,"audio_tokens":0},)"
         R"("completion_tokens_details":{"reasoning_tokens":0,"accepted_prediction_tokens":0}},)"
         R"("system_fingerprint":"fp_3aa7262c27","service_tier":"default"})";
  return doc;
}

inline std::string stream_chunk_doc() {
  return R"({"id":"chatcmpl-9xYzAbCdEfGhIjKlMnOpQrStUvWx","object":"chat.completion.chunk","created":1717171717,)"
         R"("model":"gpt-4o-mini-2024-07-18","system_fingerprint":"fp_0ba0d124f1","choices":[{"index":0,)"
         R"("delta":{"content":" the capital of France is Paris, and it is known as"},"logprobs":null,)"
         R"("finish_reason":null}],"usage":null})";
}

// Writes chat_completion.json and stream_chunk.json into `dir`.
inline bool dump_json_docs(std::string_view dir) {
  auto put = [&](const char* name, const std::string& text) {
    std::ofstream f(std::string(dir) + "/" + name, std::ios::binary);
    f << text;
    return static_cast<bool>(f);
  };
  return put("chat_completion.json", chat_completion_doc()) && put("stream_chunk.json", stream_chunk_doc());
}

}  // namespace drova::bench
