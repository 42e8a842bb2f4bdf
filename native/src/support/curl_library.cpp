#include "support/curl_library.h"

#include <dlfcn.h>

#include <iostream>

namespace velmora {
namespace {

// The soname of the interface this program was built against (libcurl 7.85 or later).
constexpr const char* library_name = "libcurl.so.4";

// What each function answers while libcurl is missing. (g++ 12 cannot make a function pointer
// of a variadic lambda.)
CURLcode easy_setopt_unavailable(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode easy_getinfo_unavailable(CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
CURLMcode multi_setopt_unavailable(CURLM*, CURLMoption, ...) { return CURLM_INTERNAL_ERROR; }

constexpr CurlLibrary unavailable{
    .global_init = [](long) { return CURLE_FAILED_INIT; },
    .easy_init = []() -> CURL* { return nullptr; },
    .easy_setopt = easy_setopt_unavailable,
    .easy_getinfo = easy_getinfo_unavailable,
    .easy_cleanup = [](CURL*) {},
    .easy_strerror = [](CURLcode) { return "libcurl is not available"; },
    .easy_option_by_id = [](CURLoption) -> const curl_easyoption* { return nullptr; },
    .multi_init = []() -> CURLM* { return nullptr; },
    .multi_setopt = multi_setopt_unavailable,
    .multi_cleanup = [](CURLM*) { return CURLM_INTERNAL_ERROR; },
    .multi_strerror = [](CURLMcode) { return "libcurl is not available"; },
    .multi_add_handle = [](CURLM*, CURL*) { return CURLM_INTERNAL_ERROR; },
    .multi_remove_handle = [](CURLM*, CURL*) { return CURLM_INTERNAL_ERROR; },
    .multi_socket_action = [](CURLM*, curl_socket_t, int, int*) { return CURLM_INTERNAL_ERROR; },
    .multi_info_read = [](CURLM*, int*) -> CURLMsg* { return nullptr; },
    .slist_append = [](curl_slist*, const char*) -> curl_slist* { return nullptr; },
    .slist_free_all = [](curl_slist*) {},
    .url = []() -> CURLU* { return nullptr; },
    .url_set = [](CURLU*, CURLUPart, const char*, unsigned int) { return CURLUE_OUT_OF_MEMORY; },
    .url_get = [](CURLU*, CURLUPart, char**, unsigned int) { return CURLUE_OUT_OF_MEMORY; },
    .url_cleanup = [](CURLU*) {},
    .url_strerror = [](CURLUcode) { return "libcurl is not available"; },
    .free = [](void*) {},
};

template <class F>
bool resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// The member and libcurl's name of a function, from one word: they cannot disagree.
#define VELMORA_RESOLVE(member) resolve(library, "curl_" #member, f.member)

CurlLibrary open_library() {
    // Local: nothing else in the process reaches libcurl through this handle's symbols.
    void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::cerr << "Velmora could not load " << library_name << ": " << dlerror() << '\n';
        return unavailable;
    }
    CurlLibrary f{};
    const bool resolved =
        VELMORA_RESOLVE(global_init) && VELMORA_RESOLVE(easy_init) &&
        VELMORA_RESOLVE(easy_setopt) && VELMORA_RESOLVE(easy_getinfo) &&
        VELMORA_RESOLVE(easy_cleanup) && VELMORA_RESOLVE(easy_strerror) &&
        VELMORA_RESOLVE(easy_option_by_id) && VELMORA_RESOLVE(multi_init) &&
        VELMORA_RESOLVE(multi_setopt) && VELMORA_RESOLVE(multi_cleanup) &&
        VELMORA_RESOLVE(multi_strerror) && VELMORA_RESOLVE(multi_add_handle) &&
        VELMORA_RESOLVE(multi_remove_handle) && VELMORA_RESOLVE(multi_socket_action) &&
        VELMORA_RESOLVE(multi_info_read) && VELMORA_RESOLVE(slist_append) &&
        VELMORA_RESOLVE(slist_free_all) && VELMORA_RESOLVE(url) && VELMORA_RESOLVE(url_set) &&
        VELMORA_RESOLVE(url_get) && VELMORA_RESOLVE(url_cleanup) && VELMORA_RESOLVE(url_strerror) &&
        VELMORA_RESOLVE(free);
    if (!resolved) {
        std::cerr << "Velmora could not use " << library_name << ": " << dlerror() << '\n';
        return unavailable;
    }
    return f;
}

#undef VELMORA_RESOLVE

CurlLibrary& table() {
    static CurlLibrary functions = open_library();
    return functions;
}

}  // namespace

const CurlLibrary& curl() { return table(); }

CurlLibrary& curl_for_tests() { return table(); }

}  // namespace velmora
