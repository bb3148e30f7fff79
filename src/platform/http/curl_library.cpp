/*
 * Loads libcurl at run time and fills a table of function pointers that the other HTTP code calls
 * through. The first call to curlLibrary() opens the library, looks up every function and runs the
 * global initialisation; later calls return the same pointer. The table is handed out only when
 * all these steps succeeded, so callers need one null check and none per function.
 */
#include "platform/http/curl_library.h"

#include <dlfcn.h>

#include <string>

#include "platform/base/debug_log.h"

namespace kzc::http {

namespace {

// The soname the headers belong to; its ABI has been stable since libcurl 7.16.
constexpr const char* kSoname = "libcurl.so.4";

template <class Function>
bool resolve(void* handle, const char* name, Function& into, std::string& missing) {
    into = reinterpret_cast<Function>(
        dlsym(handle, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    // Collects names instead of stopping at the first gap, so the log lists them all, as in
    // "curl_mime_init, curl_mime_type".
    if (!into) missing += missing.empty() ? name : std::string(", ") + name;
    return into != nullptr;
}

const CurlLibrary* open() {
    // RTLD_NODELETE: transfers may still be cleaned up during static destruction.
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        kzc::Debug::log(std::string("HTTP client: libcurl could not be loaded: ") + dlerror());
        return nullptr;
    }
    // Static, because the returned pointer must stay valid after this function ends.
    static CurlLibrary lib{};
    std::string missing;
#define KZC_RESOLVE(name) resolve(handle, "curl_" #name, lib.name, missing)
    KZC_RESOLVE(global_init);
    KZC_RESOLVE(easy_init);
    KZC_RESOLVE(easy_setopt);
    KZC_RESOLVE(easy_getinfo);
    KZC_RESOLVE(easy_cleanup);
    KZC_RESOLVE(easy_strerror);
    KZC_RESOLVE(slist_append);
    KZC_RESOLVE(slist_free_all);
    KZC_RESOLVE(mime_init);
    KZC_RESOLVE(mime_free);
    KZC_RESOLVE(mime_addpart);
    KZC_RESOLVE(mime_name);
    KZC_RESOLVE(mime_data);
    KZC_RESOLVE(mime_data_cb);
    KZC_RESOLVE(mime_filename);
    KZC_RESOLVE(mime_type);
    KZC_RESOLVE(multi_init);
    KZC_RESOLVE(multi_add_handle);
    KZC_RESOLVE(multi_remove_handle);
    KZC_RESOLVE(multi_perform);
    KZC_RESOLVE(multi_info_read);
    KZC_RESOLVE(multi_cleanup);
    KZC_RESOLVE(multi_strerror);
#undef KZC_RESOLVE
    if (!missing.empty()) {
        kzc::Debug::log("HTTP client: this libcurl lacks " + missing);
        return nullptr;
    }
    if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        kzc::Debug::log("HTTP client: libcurl did not initialise");
        return nullptr;
    }
    return &lib;
}

}  // namespace

const CurlLibrary* curlLibrary() {
    // A failed load is remembered too: null is kept and the load is not tried again.
    static const CurlLibrary* const lib = open();
    return lib;
}

}  // namespace kzc::http
