// The file, batch and responses-API operations of LlmClient with the records
// they take and give.
//
// Include this header to call LlmClient::create_file, list_files,
// retrieve_file, delete_file, file_content, create_batch, retrieve_batch,
// list_batches, cancel_batch, create_response, retrieve_response and
// cancel_response (declared in llm_client.h). None of them takes a model
// route: each uses the client's own provider, its cached authorization and
// the provider's headers for a JSON-null body (the creation calls: the
// request's own JSON), and only reads the client, so any number may run at
// once.
#pragma once

#include "core/client/llm_client.h"
#include "core/model/batches.h"
#include "core/model/files.h"
#include "core/model/responses.h"
