#include "launcher/gtk/html_view.h"

#include <algorithm>
#include <utility>

#include "platform/gtk/gtk_backend.h"
#include "zklib/log.h"

namespace launcher::gtk {
namespace {

using platform::gtk::GObjectPtr;

struct StyleSheetUnref {
  void operator()(WebKitUserStyleSheet* sheet) const { webkit_user_style_sheet_unref(sheet); }
};
using StyleSheetPtr = std::unique_ptr<WebKitUserStyleSheet, StyleSheetUnref>;

// Hides the page's scroll bars without changing what scrolls (the wheel and
// the keys still do): WebKit's own scroll bars and the standard property.
constexpr char kNoScrollBarsCss[] =
    "html, body { scrollbar-width: none !important; }\n"
    "::-webkit-scrollbar { display: none !important; width: 0 !important;"
    " height: 0 !important; }\n";

const char* UriOf(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Documents a frame of the page may show besides web pages: made by the
// page itself, never the main frame's (WebKit keeps data: out of the top
// frame; blob: is stopped when the main frame's load starts).
bool IsFrameDocumentAddress(const std::string& uri) {
  return uri == "about:srcdoc" || uri.rfind("data:", 0) == 0 || uri.rfind("blob:", 0) == 0;
}

GObjectPtr<WebKitSettings> PageSettings() {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  WebKitSettings* s = settings.get();
  // Operators' pages need scripts (log-in forms, server lists); nothing
  // else a page could reach beyond itself.
  webkit_settings_set_enable_javascript(s, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(s, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_top_navigation_to_data_urls(s, FALSE);
  webkit_settings_set_allow_modal_dialogs(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_enable_fullscreen(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_html5_local_storage(s, TRUE);  // log-in state of pages
  // Software drawing, as the movie player does: accelerated compositing
  // fails on servers without GL (Xvfb, remote desktops) and a portal page
  // does not need it.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (g_getenv("LAUNCHER_WEB_CONSOLE")) {
    webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
  }
  return settings;
}

// Downloads are refused wherever they come from (a link with `download`,
// a response WebKit cannot show is already ignored by the policy).
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  zklib::LogMessage(zklib::kLogInfo, "html view: download of %s refused", UriOf(request));
  webkit_download_cancel(download);
}

}  // namespace

WebKitWebContext* LauncherWebContext() {
  static WebKitWebContext* const context = [] {
    const std::string data_dir = std::string(g_get_user_data_dir()) + "/launcher/web";
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/launcher/web";
    GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    // Players log in on the operator's page: its cookies outlive the run.
    const std::string cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data.get());
    // Pages from the internet: their web processes run sandboxed (must be
    // set before the context's first web process starts).
    webkit_web_context_set_sandbox_enabled(ctx, TRUE);
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    g_signal_connect(ctx, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    zklib::LogMessage(zklib::kLogInfo, "html view: web data %s, cache %s", data_dir.c_str(),
                      cache_dir.c_str());
    return ctx;
  }();
  return context;
}

std::unique_ptr<HtmlView> HtmlView::Create(platform::CDialog& owner, HtmlViewEvents events,
                                           ExternalOpener open_external) {
  GtkFixed* container = platform::gtk::GetNativeChildContainer(owner);
  if (!container) return nullptr;
  WebKitWebContext* context = LauncherWebContext();
  if (!context) return nullptr;

  std::unique_ptr<HtmlView> self(new HtmlView(std::move(events), std::move(open_external)));
  self->content_manager_.reset(webkit_user_content_manager_new());
  GObjectPtr<WebKitSettings> settings = PageSettings();
  self->view_ = platform::gtk::TakeWidget(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                   self->content_manager_.get(), "settings", settings.get(), nullptr)));
  WebKitWebView* view = self->view_.get();
  g_signal_connect(view, "decide-policy", G_CALLBACK(DecidePolicyThunk), self.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(LoadChangedThunk), self.get());
  g_signal_connect(view, "load-failed", G_CALLBACK(LoadFailedThunk), self.get());
  g_signal_connect(view, "script-dialog", G_CALLBACK(ScriptDialogThunk), self.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(WebProcessTerminatedThunk),
                   self.get());
  // Pages open no windows of ours: a user's link to a new window was sent
  // to the user's browser by the policy decision already.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // No WebKit menu (back, reload, inspect) over the page.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // Nothing the page asks for (location, devices, notifications, storage).
  g_signal_connect(
      view, "permission-request",
      G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
        webkit_permission_request_deny(request);
        return TRUE;
      }),
      nullptr);
  // No file access: file choosers are cancelled, printing is not offered.
  g_signal_connect(
      view, "run-file-chooser",
      G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer) -> gboolean {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
      }),
      nullptr);
  g_signal_connect(
      view, "print",
      G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean { return TRUE; }),
      nullptr);

  self->container_ = container;
  gtk_fixed_put(container, GTK_WIDGET(view), 0, 0);
  gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);
  gtk_widget_set_visible(GTK_WIDGET(view), FALSE);
  return self;
}

HtmlView::HtmlView(HtmlViewEvents events, ExternalOpener open_external)
    : events_(std::move(events)), open_external_(std::move(open_external)) {}

HtmlView::~HtmlView() {
  *alive_ = false;
  if (WebKitWebView* view = view_.get()) {
    g_signal_handlers_disconnect_by_data(view, this);
    webkit_web_view_stop_loading(view);
    // The container may have gone with its window already; our reference
    // kept the view.
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view));
    // Destroying it ends its web process now rather than when the last
    // reference goes.
    gtk_widget_destroy(GTK_WIDGET(view));
  }
}

void HtmlView::SetGeometry(const platform::CRect& rect) {
  GtkWidget* widget = GTK_WIDGET(view_.get());
  if (gtk_widget_get_parent(widget) == GTK_WIDGET(container_)) {
    gtk_fixed_move(container_, widget, rect.left, rect.top);
  }
  gtk_widget_set_size_request(widget, std::max(1, rect.Width()), std::max(1, rect.Height()));
}

void HtmlView::SetVisible(bool visible) {
  gtk_widget_set_visible(GTK_WIDGET(view_.get()), visible);
}

void HtmlView::Navigate(const std::string& address) {
  if (!IsAllowedPageAddress(address)) {
    zklib::LogMessage(zklib::kLogInfo, "html view: navigation to %s refused", address.c_str());
    return;
  }
  if (blank_loading_) {
    waiting_address_ = address;
    return;
  }
  StartLoad(address);
}

void HtmlView::StartLoad(const std::string& address) {
  blank_loading_ = address == "about:blank";
  webkit_web_view_load_uri(view_.get(), address.c_str());
}

void HtmlView::SetScrollBars(bool shown) {
  if (shown == scroll_bars_) return;
  scroll_bars_ = shown;
  WebKitUserContentManager* content = content_manager_.get();
  webkit_user_content_manager_remove_all_style_sheets(content);
  if (!shown) {
    // The page's own document only: frames inside it keep theirs (a news
    // box that scrolls).
    StyleSheetPtr sheet(
        webkit_user_style_sheet_new(kNoScrollBarsCss, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
    webkit_user_content_manager_add_style_sheet(content, sheet.get());
  }
}

void HtmlView::SetSilent(bool silent) {
  silent_ = silent;
}

void HtmlView::ClearCaches() {
  WebKitWebsiteDataManager* data =
      webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view_.get()));
  webkit_website_data_manager_clear(
      data,
      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                          WEBKIT_WEBSITE_DATA_DISK_CACHE),
      0, nullptr, nullptr, nullptr);
}

void HtmlView::Post(EventKind kind, std::string address) {
  queue_.emplace_back(kind, std::move(address));
  std::weak_ptr<bool> alive = alive_;
  platform::gtk::PostToUiThread([alive, this] {
    if (auto still = alive.lock(); still && *still) DeliverNext();
  });
}

void HtmlView::DeliverNext() {
  if (queue_.empty()) return;
  auto [kind, address] = std::move(queue_.front());
  queue_.pop_front();
  // A copy: the handler may destroy this view (and with it events_).
  auto handler =
      kind == EventKind::kBeforeNavigate ? events_.before_navigate : events_.document_complete;
  if (handler) handler(address);
}

bool HtmlView::DecideNavigation(WebKitNavigationPolicyDecision* decision, bool new_window) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const std::string uri = UriOf(webkit_navigation_action_get_request(action));
  WebKitPolicyDecision* base = WEBKIT_POLICY_DECISION(decision);
  if (new_window) {
    // A link meant for a new window (target=_blank, window.open) goes to
    // the user's browser, as a web address button's does; only when the
    // user asked for it, so pages cannot open windows on their own.
    webkit_policy_decision_ignore(base);
    const bool user = webkit_navigation_action_is_user_gesture(action);
    if (user && uri != "about:blank" && IsAllowedPageAddress(uri) && open_external_) {
      zklib::LogMessage(zklib::kLogInfo, "html view: %s opened in the user's browser", uri.c_str());
      open_external_(uri);
    } else {
      zklib::LogMessage(zklib::kLogInfo, "html view: new window for %s refused", uri.c_str());
    }
    return true;
  }
  // WebKit does not say which frame a navigation is for: frames of the
  // page may also show their own documents (srcdoc, data:, blob:); the
  // main frame's address is checked again when its load starts.
  if (!IsAllowedPageAddress(uri) && !IsFrameDocumentAddress(uri)) {
    zklib::LogMessage(zklib::kLogInfo, "html view: navigation to %s refused", uri.c_str());
    webkit_policy_decision_ignore(base);
    return true;
  }
  webkit_policy_decision_use(base);
  decided_uri_ = uri;
  return true;
}

bool HtmlView::DecideResponse(WebKitResponsePolicyDecision* decision) {
  if (webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
  zklib::LogMessage(zklib::kLogInfo, "html view: %s (%s) not shown, no downloads",
                    UriOf(webkit_response_policy_decision_get_request(decision)),
                    mime ? mime : "?");
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

void HtmlView::OnLoadChanged(WebKitLoadEvent event) {
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    // The main frame's navigation, and each hop of a redirect. A load the
    // page started shows its address only when it commits; it is the one
    // whose policy was decided last (the decision of a start or a hop
    // directly precedes it).
    std::string address = std::exchange(decided_uri_, std::string());
    if (address.empty()) address = uri ? uri : "";
    if (event == WEBKIT_LOAD_STARTED) load_failed_ = false;
    if (!IsAllowedPageAddress(address)) {
      zklib::LogMessage(zklib::kLogInfo, "html view: navigation to %s refused", address.c_str());
      webkit_web_view_stop_loading(view_.get());
      return;
    }
    Post(EventKind::kBeforeNavigate, std::move(address));
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (!load_failed_) Post(EventKind::kDocumentComplete, uri ? uri : "");
  load_failed_ = false;
  if (blank_loading_) {
    blank_loading_ = false;
    if (waiting_address_) StartLoad(*std::exchange(waiting_address_, std::nullopt));
  }
}

bool HtmlView::OnLoadFailed(const char* uri, GError* error) {
  load_failed_ = true;
  // A load replaced by another one, or stopped by our own policy, is no
  // failure worth a line.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return true;
  }
  zklib::LogMessage(zklib::kLogError, "html view: %s cannot be loaded: %s", uri ? uri : "?",
                    error ? error->message : "?");
  // Silent: no error page; the view keeps what it showed.
  return silent_;
}

bool HtmlView::OnScriptDialog(WebKitScriptDialog* dialog) {
  if (!silent_) return false;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      break;  // no text set: the prompt answers null, as cancelled
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);  // leaving is never held up
      break;
  }
  return true;
}

void HtmlView::OnWebProcessTerminated(WebKitWebProcessTerminationReason reason) {
  zklib::LogMessage(zklib::kLogError, "html view: the web process ended (%d)",
                    static_cast<int>(reason));
  load_failed_ = false;
  if (blank_loading_) {
    blank_loading_ = false;
    if (waiting_address_) StartLoad(*std::exchange(waiting_address_, std::nullopt));
  }
}

gboolean HtmlView::DecidePolicyThunk(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* html = static_cast<HtmlView*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return html->DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), false);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return html->DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), true);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return html->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return FALSE;
}

void HtmlView::LoadChangedThunk(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  static_cast<HtmlView*>(self)->OnLoadChanged(event);
}

gboolean HtmlView::LoadFailedThunk(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer self) {
  return static_cast<HtmlView*>(self)->OnLoadFailed(uri, error);
}

gboolean HtmlView::ScriptDialogThunk(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  return static_cast<HtmlView*>(self)->OnScriptDialog(dialog);
}

void HtmlView::WebProcessTerminatedThunk(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
  static_cast<HtmlView*>(self)->OnWebProcessTerminated(reason);
}

}  // namespace launcher::gtk
