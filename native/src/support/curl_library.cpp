// libcurl, loaded when the first exchange needs it rather than when the program starts.
//
// Linked directly, libcurl and the libraries it brings that the webview's do not (GnuTLS, LDAP,
// SSH, RTMP and more) are mapped, relocated and constructed before `main` at every start: on
// this stack about 13 ms ahead of the window's first paint. The program instead defines the
// part of libcurl's interface it calls; the first call opens the library and every call goes
// on to its function. The first request comes from the page once it shows, so the loading is
// off the start's path.
//
// A libcurl function the program starts to call needs its line here too: without one, the
// link fails and names it. When the library cannot be opened, each function answers as libcurl
// does when it cannot set up (null handles, CURLE_FAILED_INIT), and one line on standard error
// says why.
#define CURL_DISABLE_TYPECHECK  // the type-checking macros would stand in for the definitions
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <iostream>
#include <variant>

// libcurl's variadic functions end their named parameters with an enumeration, whose promotion
// to int C++ calls undefined for va_start; every ABI passes it as that int, and libcurl reads its
// own arguments the same way.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace {

// The soname of the interface this program was built against (libcurl 7.85 or later).
constexpr const char* library_name = "libcurl.so.4";

struct Functions {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_setopt) multi_setopt = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_socket_action) multi_socket_action = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_strerror) url_strerror = nullptr;
    decltype(&curl_free) free = nullptr;
    bool loaded = false;
};

template <class F>
bool resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

Functions open_library() {
    Functions f;
    // Kept open for the life of the process; local, so that its symbols never stand in for
    // these definitions.
    void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::cerr << "Velmora could not load " << library_name << ": " << dlerror() << '\n';
        return f;
    }
    f.loaded = resolve(library, "curl_global_init", f.global_init) &&
               resolve(library, "curl_easy_init", f.easy_init) &&
               resolve(library, "curl_easy_setopt", f.easy_setopt) &&
               resolve(library, "curl_easy_getinfo", f.easy_getinfo) &&
               resolve(library, "curl_easy_cleanup", f.easy_cleanup) &&
               resolve(library, "curl_easy_strerror", f.easy_strerror) &&
               resolve(library, "curl_multi_init", f.multi_init) &&
               resolve(library, "curl_multi_setopt", f.multi_setopt) &&
               resolve(library, "curl_multi_add_handle", f.multi_add_handle) &&
               resolve(library, "curl_multi_remove_handle", f.multi_remove_handle) &&
               resolve(library, "curl_multi_socket_action", f.multi_socket_action) &&
               resolve(library, "curl_multi_info_read", f.multi_info_read) &&
               resolve(library, "curl_slist_append", f.slist_append) &&
               resolve(library, "curl_slist_free_all", f.slist_free_all) &&
               resolve(library, "curl_url", f.url) && resolve(library, "curl_url_set", f.url_set) &&
               resolve(library, "curl_url_get", f.url_get) &&
               resolve(library, "curl_url_cleanup", f.url_cleanup) &&
               resolve(library, "curl_url_strerror", f.url_strerror) &&
               resolve(library, "curl_free", f.free);
    if (!f.loaded) {
        std::cerr << "Velmora could not use " << library_name << ": " << dlerror() << '\n';
        return Functions{};
    }
    return f;
}

// Opened once, by whichever thread calls first; the others wait for it.
const Functions& curl() {
    static const Functions functions = open_library();
    return functions;
}

// An option's value as the caller passed it. libcurl's options say their type by their
// number's range (CURLOPTTYPE_*), the same for easy and multi options.
using OptionValue = std::variant<long, void*, void (*)(), curl_off_t>;

// By index: curl_off_t may be the same type as long.
OptionValue read_option(int option, va_list& arguments) {
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        return OptionValue(std::in_place_index<0>, va_arg(arguments, long));
    }
    if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        return OptionValue(std::in_place_index<1>, va_arg(arguments, void*));
    }
    if (option < CURLOPTTYPE_OFF_T) {
        return OptionValue(std::in_place_index<2>, va_arg(arguments, void (*)()));
    }
    if (option < CURLOPTTYPE_BLOB) {
        return OptionValue(std::in_place_index<3>, va_arg(arguments, curl_off_t));
    }
    return OptionValue(std::in_place_index<1>, va_arg(arguments, void*));  // a struct curl_blob*
}

template <class Handle, class Option, class Result>
Result set_option(Result (*setopt)(Handle*, Option, ...), Handle* handle, Option option,
                  const OptionValue& value) {
    return std::visit([&](auto argument) { return setopt(handle, option, argument); }, value);
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() { return curl().loaded ? curl().easy_init() : nullptr; }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    va_list arguments;
    va_start(arguments, option);
    const OptionValue value = read_option(option, arguments);
    va_end(arguments);
    return curl().loaded ? set_option(curl().easy_setopt, handle, option, value)
                         : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    va_list arguments;
    va_start(arguments, info);
    void* destination = va_arg(arguments, void*);  // every kind of information is a pointer
    va_end(arguments);
    if (!curl().loaded) return CURLE_FAILED_INIT;
    return curl().easy_getinfo(handle, info, destination);
}

void curl_easy_cleanup(CURL* handle) {
    if (curl().loaded) curl().easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().loaded ? curl().easy_strerror(code) : "libcurl is not available";
}

CURLM* curl_multi_init() { return curl().loaded ? curl().multi_init() : nullptr; }

CURLMcode curl_multi_setopt(CURLM* handle, CURLMoption option, ...) {
    va_list arguments;
    va_start(arguments, option);
    const OptionValue value = read_option(option, arguments);
    va_end(arguments);
    return curl().loaded ? set_option(curl().multi_setopt, handle, option, value)
                         : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    return curl().loaded ? curl().multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    return curl().loaded ? curl().multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_socket_action(CURLM* multi, curl_socket_t socket, int mask, int* running) {
    return curl().loaded ? curl().multi_socket_action(multi, socket, mask, running)
                         : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    return curl().loaded ? curl().multi_info_read(multi, queued) : nullptr;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().loaded) curl().slist_free_all(list);
}

CURLU* curl_url() { return curl().loaded ? curl().url() : nullptr; }

CURLUcode curl_url_set(CURLU* handle, CURLUPart part, const char* content, unsigned int flags) {
    return curl().loaded ? curl().url_set(handle, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart part, char** content, unsigned int flags) {
    return curl().loaded ? curl().url_get(handle, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* handle) {
    if (curl().loaded) curl().url_cleanup(handle);
}

const char* curl_url_strerror(CURLUcode code) {
    return curl().loaded ? curl().url_strerror(code) : "libcurl is not available";
}

void curl_free(void* pointer) {
    if (curl().loaded) curl().free(pointer);
}

}  // extern "C"
