// Owned libcurl handles.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace runtime::net {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
// Every easy handle using a share must be cleaned up before it.
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends text to list; false when libcurl ran out of memory (list unchanged).
inline bool appendToSlist(Slist& list, const char* text) {
    curl_slist* grown = curl_slist_append(list.get(), text);
    if (!grown)
        return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

}  // namespace runtime::net
