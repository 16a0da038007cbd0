// The endpoint operations of LlmClient with the records they take and give.
//
// Include this header to call LlmClient::chat, chat_stream, embed,
// image_generate, speech, transcribe, moderate, rerank, search, ocr and
// list_models (declared in llm_client.h): it brings every record type those
// signatures name.
#pragma once

#include "core/client/llm_client.h"
#include "core/model/audio.h"
#include "core/model/chat_request.h"
#include "core/model/chat_response.h"
#include "core/model/embeddings.h"
#include "core/model/images.h"
#include "core/model/models.h"
#include "core/model/moderation.h"
#include "core/model/ocr.h"
#include "core/model/rerank.h"
#include "core/model/search.h"
