#pragma once
// The fixture of the tests that run a real session server: an HTTP client,
// a resource manager on it, a content server on 127.0.0.1 and a session
// server on a free loopback port, caching in a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fileserver/resource_manager.h"
#include "fileserver/session_server.h"
#include "http/http_client.h"
#include "tests/fileserver/cdn_test_server.h"
#include "tests/fileserver/dictionary_test_util.h"

namespace fileserver::testing {

class SessionServerFixture : public ::testing::Test {
 protected:
  // The client and the resource manager, then the server.
  void SetUp() override {
    StartClient();
    if (HasFatalFailure()) return;
    StartServer();
  }

  void TearDown() override {
    server_.reset();
    resources_.reset();
    http_.reset();
  }

  // The HTTP client's options.
  virtual CCurlHttpClient::Options HttpOptions() { return {}; }
  // Server settings of a test suite, made before the data thread starts.
  virtual void ConfigureServer(CSessionServer&) {}

  void StartClient() {
    ASSERT_FALSE(root_.path().empty());
    cache_ = root_.path() + "/cache/";
    std::filesystem::create_directories(cache_);
    http_ = std::make_unique<CCurlHttpClient>(HttpOptions());
    ASSERT_TRUE(http_->Start());
    resources_ = std::make_unique<ResourceManager>(*http_);
    resources_->SetSuffixList(kDefaultSuffixList);
  }

  void StartServer() {
    server_ = std::make_unique<CSessionServer>(*resources_, *http_);
    server_->SetHost("127.0.0.1");
    server_->SetPort(0);
    ASSERT_TRUE(server_->Start());
    port_ = server_->GetLocalPort();
    ASSERT_TRUE(server_->SetDefaultLocalDirectory(cache_));
    server_->SetDefaultResourceAddress(cdn_.BaseUrl());
    ConfigureServer(*server_);
    ASSERT_TRUE(server_->StartDataThread());
  }

  TempDir root_;
  // root_ + "/cache/"
  std::string cache_;
  // Outlives the HTTP client, whose kept-alive connections would otherwise
  // hold the server's stop.
  fileserver_test::CdnTestServer cdn_;
  std::unique_ptr<CCurlHttpClient> http_;
  std::unique_ptr<ResourceManager> resources_;
  std::unique_ptr<CSessionServer> server_;
  int port_ = 0;
};

}  // namespace fileserver::testing
