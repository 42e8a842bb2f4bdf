// libcurl, opened when the first exchange needs it rather than when the program starts.
//
// Linked directly, libcurl and the libraries it brings that the webview's do not (GnuTLS, LDAP,
// SSH, RTMP and more) are mapped, relocated and constructed before `main` at every start: on
// this stack about 13 ms ahead of the window's first paint. The first request comes from the
// page once it shows, so opening the library then keeps it off the start's path.
//
// The program calls libcurl's functions through this table, each by its own name without the
// `curl_` prefix: `curl().easy_setopt(handle, CURLOPT_URL, url)`. The program does not link
// libcurl, so a direct call of a `curl_` function fails to link: a function the program starts
// to call needs its line in the table.
#pragma once

#include <curl/curl.h>

namespace velmora {

struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_easy_option_by_id) easy_option_by_id;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_strerror) url_strerror;
    decltype(&::curl_free) free;
};

// libcurl's functions, from the library opened by the first call (other threads calling
// meanwhile wait for it) and kept open for the life of the process. When the library cannot be
// opened, one line on standard error says why, and every function answers as libcurl does when
// it cannot set up: null handles, CURLE_FAILED_INIT.
const CurlLibrary& curl();

// For tests: the same table, writable, so that one function can be swapped for one that fails
// where libcurl seldom does. Swap a function only while no other thread may call it.
CurlLibrary& curl_for_tests();

}  // namespace velmora
