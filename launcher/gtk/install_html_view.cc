#include "launcher/gtk/install_html_view.h"

#include <memory>
#include <string>
#include <utility>

#include "launcher/gtk/html_view.h"
#include "launcher/html_view_peer.h"
#include "platform/shell.h"

namespace launcher::gtk {

bool InstallHtmlViewFactory() {
  // The web context is made when the first page is (HtmlView::Create): a
  // start that goes straight to the game shows none, and making it would
  // start its network process and open its cookie store for nothing.
  SetHtmlViewFactory(
      [](platform::CDialog& owner, HtmlViewEvents events) -> std::unique_ptr<HtmlViewPeer> {
        return HtmlView::Create(owner, std::move(events), [](const std::string& address) {
          return platform::OpenAddress(address);
        });
      });
  return true;
}

void ClearHtmlViewCaches() {
  WebKitWebContext* context = LauncherWebContext();
  if (!context) return;
  webkit_website_data_manager_clear(
      webkit_web_context_get_website_data_manager(context),
      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                          WEBKIT_WEBSITE_DATA_DISK_CACHE),
      0, nullptr, nullptr, nullptr);
}

}  // namespace launcher::gtk
