#include "launcher/html_view_peer.h"

#include <cctype>
#include <utility>

namespace launcher {
namespace {

// Set and read on the user-interface thread.
HtmlViewFactory& Factory() {
  static HtmlViewFactory factory;
  return factory;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

HtmlViewFactory SetHtmlViewFactory(HtmlViewFactory factory) {
  return std::exchange(Factory(), std::move(factory));
}

const HtmlViewFactory& GetHtmlViewFactory() {
  return Factory();
}

bool IsAllowedPageAddress(const std::string& address) {
  if (address == "about:blank") return true;
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

}  // namespace launcher
