#include "core/http/crypto_provider.h"

#include <curl/curl.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <atomic>
#include <mutex>

namespace drova::http {

namespace {

std::once_flag g_once;
std::atomic<bool> g_done{false};

int note_provider(OSSL_PROVIDER*, void* any) {
  *static_cast<bool*>(any) = true;
  return 0;  // one is enough: stop iterating
}

}  // namespace

void install_crypto_provider() {
  std::call_once(g_once, [] {
    // Never paired with curl_global_cleanup: transfers may still be alive when
    // static destructors run at exit.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    OPENSSL_init_ssl(0, nullptr);
    bool any = false;
    OSSL_PROVIDER_do_all(nullptr, &note_provider, &any);
    if (!any) OSSL_PROVIDER_try_load(nullptr, "default", 1);
    g_done.store(true, std::memory_order_release);
  });
}

bool crypto_provider_installed() { return g_done.load(std::memory_order_acquire); }

}  // namespace drova::http
