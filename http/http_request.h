#pragma once
// One HTTP request and the caller context it carries to its callback.
//
// The caller fills a request on its own thread and hands it to
// CCurlHttpClient::AddRequest; from then on the client owns it, and it is
// destroyed together with its response.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CCurlHttpResponse;

class CCurlHttpRequest {
 public:
  // Methods; a request keeps kMethodUnset until the caller chooses one, and
  // no transfer accepts it.
  static constexpr int32_t kMethodGet = 0;
  static constexpr int32_t kMethodPost = 1;
  static constexpr int32_t kMethodUnset = 2;

  // Completion callback. Runs on the thread that calls
  // CCurlHttpClient::DispatchCompleted(), or on the network thread for
  // immediate-callback requests. It must not keep a reference to the
  // response or its request after it returns (it may move the body out).
  using Callback = std::function<void(CCurlHttpResponse& response)>;

  // POST progress: (download total, downloaded, upload total, uploaded); a
  // non-zero result aborts the transfer. Network thread.
  using ProgressCallback = std::function<int(int64_t download_total, int64_t downloaded,
                                             int64_t upload_total, int64_t uploaded)>;

  // Carried unchanged from the caller to the callback.
  struct CallerContext {
    uint32_t id = 0;
    std::string text;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
  };

  CCurlHttpRequest() = default;
  virtual ~CCurlHttpRequest() = default;
  CCurlHttpRequest(const CCurlHttpRequest&) = delete;
  CCurlHttpRequest& operator=(const CCurlHttpRequest&) = delete;

  // Run the callback on the network thread at completion instead of queueing
  // the response for DispatchCompleted(); nothing is saved then.
  void SetImmediateCallback(bool immediate) { immediate_callback_ = immediate; }
  bool ImmediateCallback() const { return immediate_callback_; }

  // After dispatch, write a successful body to the save path (on by default).
  void SetSaveToFile(bool save) { save_to_file_ = save; }
  bool SaveToFile() const { return save_to_file_; }

  void SetMethod(int32_t method) { method_ = method; }
  int32_t Method() const { return method_; }

  void SetUrl(std::string url) { url_ = std::move(url); }
  const std::string& Url() const { return url_; }

  void SetPostBody(std::vector<uint8_t> body) { post_body_ = std::move(body); }
  const std::vector<uint8_t>& PostBody() const { return post_body_; }

  // Without a callback the response is only saved (when marked) or dropped.
  void SetCallback(Callback callback) { callback_ = std::move(callback); }
  const Callback& GetCallback() const { return callback_; }

  // POST only.
  void SetProgressCallback(ProgressCallback progress) { progress_ = std::move(progress); }
  const ProgressCallback& GetProgressCallback() const { return progress_; }

  // Extra request header lines ("Name: value").
  void AddHeader(std::string line) { headers_.push_back(std::move(line)); }
  const std::vector<std::string>& Headers() const { return headers_; }

  // Where the writer stores a successful body (UTF-8, "/" separators).
  void SetSavePath(std::string path) { save_path_ = std::move(path); }
  const std::string& SavePath() const { return save_path_; }

  void SetCallerContext(uint32_t id, std::string text, uint32_t value1, uint32_t value2,
                        uint32_t value3) {
    context_ = CallerContext{id, std::move(text), value1, value2, value3};
  }
  const CallerContext& Context() const { return context_; }

 private:
  bool immediate_callback_ = false;
  bool save_to_file_ = true;
  int32_t method_ = kMethodUnset;
  std::string url_;
  std::vector<uint8_t> post_body_;
  Callback callback_;
  ProgressCallback progress_;
  std::vector<std::string> headers_;
  std::string save_path_;
  CallerContext context_;
};
