/*
 * Deleters that let std::unique_ptr own libcurl easy, multi and share handles and header lists,
 * running the matching libcurl cleanup when the pointer is reset or destroyed.
 */
#pragma once
// Owning holders for libcurl handles.

#include <curl/curl.h>

#include <memory>

namespace http_detail {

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
  // curl_slist_free_all frees the whole list, so only its head is held.
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SharePtr = std::unique_ptr<CURLSH, ShareDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

}  // namespace http_detail
