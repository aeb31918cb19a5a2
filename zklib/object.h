#pragma once
// The empty common base of the application object, HTTP responses and the
// file server.

class CCObject {
 public:
  virtual ~CCObject() = default;
};
