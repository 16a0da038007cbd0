// drova::http::install_crypto_provider: one-time TLS set-up of the process.
//
// Initialises libcurl's global state and OpenSSL, and activates OpenSSL's
// default provider unless the process already has an active provider (one
// loaded by the application or by its OpenSSL configuration stays in charge).
// Runs at most once per process; concurrent callers wait for the first to
// finish. Every transport calls it before it is built. Thread-safe.
#pragma once

namespace drova::http {

void install_crypto_provider();

// True once install_crypto_provider has completed in this process.
bool crypto_provider_installed();

}  // namespace drova::http
