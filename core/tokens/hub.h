// drova::tokens hub client: fetches one file of a model repository from a model
// hub into the hub's own disk-cache layout, so that files fetched by the hub's
// own tools are reused here and ours by them.
//
// Layout under the cache directory: models--{org}--{name}/blobs/{etag} holds the
// bytes, snapshots/{commit}/{file} links to the blob, refs/{revision} names the
// commit. A file already present for the revision is used without a request.
// Downloads go to a temporary file renamed into place, so a failed or concurrent
// download never leaves a partial file under its final name.
//
// Blocking (libcurl easy interface, on the calling thread); safe to call from
// several threads (the file system arbitrates; renames are atomic).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace drova::tokens {

struct HubSettings {
  std::string endpoint = "https://huggingface.co";  // no trailing '/'
  std::optional<std::string> token;                 // bearer token, sent to the endpoint's host only
  bool offline = false;                             // cache only, no request
  std::filesystem::path cache_dir;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};

  // HF_ENDPOINT, HF_TOKEN, HF_HUB_OFFLINE (1/true/yes/on) and HF_HUB_CACHE, else
  // HF_HOME/hub, else $XDG_CACHE_HOME/huggingface/hub, else ~/.cache/huggingface/hub;
  // read at each call, never cached.
  static HubSettings from_environment();
};

// Returns the local path of `filename` of repository `repo` ("org/name" or
// "name") at `revision`, downloading it when the cache lacks it. Errors are
// texts naming the repository and the cause.
std::expected<std::filesystem::path, std::string> hub_download(const HubSettings& settings, std::string_view repo,
                                                               std::string_view filename,
                                                               std::string_view revision = "main");

}  // namespace drova::tokens
