#pragma once
// The answer to one CCurlHttpRequest. The response owns its request, so both
// are destroyed together.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/http_request.h"
#include "zklib/object.h"

class CCurlHttpResponse : public CCObject {
 public:
  explicit CCurlHttpResponse(std::unique_ptr<CCurlHttpRequest> request)
      : request_(std::move(request)) {}
  CCurlHttpResponse(const CCurlHttpResponse&) = delete;
  CCurlHttpResponse& operator=(const CCurlHttpResponse&) = delete;

  // The request this response answers; never null for responses made by the
  // client.
  CCurlHttpRequest* Request() const { return request_.get(); }

  // True only when the transfer finished without a transport error and the
  // status code was 200.
  bool Success() const { return success_; }
  void SetSuccess(bool success) { success_ = success; }

  // What the server sent, also for failures (for example an error page).
  const std::vector<uint8_t>& Body() const { return shared_body_ ? *shared_body_ : body_; }
  // The body to fill or take; only until it is shared.
  std::vector<uint8_t>& MutableBody() { return body_; }
  // The body as a block that outlives the response and never changes: a
  // reader that keeps it for later costs no copy. Body() stays the same
  // bytes.
  std::shared_ptr<const std::vector<uint8_t>> ShareBody() {
    if (!shared_body_)
      shared_body_ = std::make_shared<const std::vector<uint8_t>>(std::move(body_));
    return shared_body_;
  }

  // 0 when no status was received.
  int32_t StatusCode() const { return status_code_; }
  void SetStatusCode(int32_t code) { status_code_ = code; }

  // libcurl's description of a failure; empty for a mere non-200 status.
  const std::string& ErrorText() const { return error_text_; }
  void SetErrorText(std::string text) { error_text_ = std::move(text); }

 private:
  std::unique_ptr<CCurlHttpRequest> request_;
  bool success_ = false;
  std::vector<uint8_t> body_;
  std::shared_ptr<const std::vector<uint8_t>> shared_body_;
  int32_t status_code_ = 0;
  std::string error_text_;
};
