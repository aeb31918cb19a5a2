#include "flash/gtk/web_player.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "flash/gtk/player_files.h"
#include "flash/gtk/web_extension.h"
#include "flash/invoke_text.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/shape.h"
#include "zklib/log.h"

namespace flash::gtk {
namespace {

using platform::gtk::ErrorPtr;
using platform::gtk::GObjectPtr;
using platform::gtk::MainLoopPtr;

constexpr char kPlayerKey[] = "launcher-web-player";
constexpr char kMessageHandler[] = "zkplayer";
// The extension's request for one of the player's files (its request path
// as a string); the reply holds the bytes ("ay"), or nothing.
constexpr char kFileMessage[] = "player-file";
constexpr char kPlayerHost[] = "player";
// Has the page load Ruffle ahead of any movie (a spare player).
constexpr char kWarmUpScript[] = "zkPlayer.warmUp();";

// A reference of `object` for callbacks that may be copied (std::function).
template <typename T>
std::shared_ptr<T> SharedRef(T* object) {
  g_object_ref(object);
  return std::shared_ptr<T>(object, platform::gtk::GObjectUnref());
}

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

// The languages the page reports (navigator.language): the user's locale
// as a language tag, en-US for the C and POSIX locales. Ruffle reads
// Intl.Locale(navigator.language), which throws for what WebKit derives
// from C.UTF-8, and the player then never starts.
std::string PreferredLanguage() {
  for (const char* const* name = g_get_language_names(); *name; ++name) {
    std::string locale = *name;
    const size_t cut = locale.find_first_of(".@");
    if (cut != std::string::npos) locale.resize(cut);
    if (locale.size() < 2 || locale == "C" || locale == "POSIX") continue;
    for (char& c : locale) {
      if (c == '_') c = '-';
    }
    return locale;
  }
  return "en-US";
}

void FinishNotFound(WebKitURISchemeRequest* request) {
  ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// `policy`: the page's security policy (documents only); `no_store`: the
// movie, which changes with every load.
void Respond(WebKitURISchemeRequest* request, GBytes* bytes, const char* content_type,
             const std::string& policy, bool no_store) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  // Headers replace the content type given separately, so it goes in both.
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  if (!policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  if (no_store) soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void HandleSchemeRequest(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* player =
      view ? static_cast<WebPlayer*>(g_object_get_data(G_OBJECT(view), kPlayerKey)) : nullptr;
  if (!player) {
    FinishNotFound(request);
    return;
  }
  player->ServeRequest(request);
}

constexpr double kMemoryPollSeconds = 300;

// One web context for every player of the process: the scheme, the
// languages, caching and where the page's storage (Ruffle's shared objects)
// lives. Lives as long as the process.
WebKitWebContext* PlayerWebContext() {
  static WebKitWebContext* const context = [] {
    const std::string data_dir = std::string(g_get_user_data_dir()) + "/launcher/player";
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/launcher/player";
    GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    // WebKit's web process measures its own memory (it reads its whole
    // memory map, tens of milliseconds for the player's) every 30 seconds by
    // default, hidden or not; the player's page is one document whose memory
    // the movie sets, so every few minutes is often enough.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    auto* ctx =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    // The page is one document with its files: no memory or disk cache.
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The page's large files (Ruffle's WebAssembly) come in one message
    // through the extension; without it, through the scheme.
    const std::string extension_dir = InstallWebExtension(cache_dir, BuiltInWebExtension());
    if (!extension_dir.empty()) {
      webkit_web_context_set_web_extensions_directory(ctx, extension_dir.c_str());
    }
    const std::string language = PreferredLanguage();
    const gchar* languages[] = {language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(ctx, languages);
    webkit_web_context_register_uri_scheme(ctx, kPlayerScheme, HandleSchemeRequest, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPlayerScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPlayerScheme);
    return ctx;
  }();
  return context;
}

GObjectPtr<WebKitSettings> PlayerSettings() {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  WebKitSettings* s = settings.get();
  webkit_settings_set_enable_javascript(s, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(s, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_top_navigation_to_data_urls(s, FALSE);
  webkit_settings_set_allow_modal_dialogs(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_enable_fullscreen(s, FALSE);
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_site_specific_quirks(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_smooth_scrolling(s, FALSE);
  webkit_settings_set_enable_webaudio(s, TRUE);  // the movie's sound
  webkit_settings_set_media_playback_requires_user_gesture(s, FALSE);
  webkit_settings_set_enable_html5_local_storage(s, TRUE);  // shared objects
  // Ruffle draws with a 2D canvas; without compositing a still movie costs
  // a quarter of what it costs with WebGL and compositing.
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Diagnostics: the page's console (Ruffle's messages) on standard output.
  if (g_getenv("LAUNCHER_PLAYER_CONSOLE")) {
    webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
  }
  return settings;
}

std::string ValueText(JSCValue* object, const char* property) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, property));
  if (!value || jsc_value_is_undefined(value.get()) || jsc_value_is_null(value.get())) return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  return text ? std::string(text.get()) : std::string();
}

std::vector<std::string> ValueTexts(JSCValue* object, const char* property) {
  std::vector<std::string> out;
  GObjectPtr<JSCValue> array(jsc_value_object_get_property(object, property));
  if (!array || !jsc_value_is_array(array.get())) return out;
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(array.get(), "length"));
  const int32_t count = length ? jsc_value_to_int32(length.get()) : 0;
  for (int32_t i = 0; i < count; ++i) {
    GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(array.get(), i));
    GCharPtr text(item ? jsc_value_to_string(item.get()) : nullptr);
    out.emplace_back(text ? text.get() : "");
  }
  return out;
}

// Turns every opaque pixel of exactly the key colour within `rect` into
// transparent black; the others stay as drawn.
void KeyOut(platform::CBitmap& picture, const platform::CRect& rect, platform::Color key) {
  cairo_surface_t* surface = picture.surface();
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  const platform::Argb keyed = platform::OpaqueArgb(key);
  for (int y = rect.top; y < rect.bottom; ++y) {
    auto* row = reinterpret_cast<platform::Argb*>(data + static_cast<size_t>(y) * stride);
    for (int x = rect.left; x < rect.right; ++x) {
      if (row[x] == keyed) row[x] = 0;
    }
  }
  cairo_surface_mark_dirty_rectangle(surface, rect.left, rect.top, rect.Width(), rect.Height());
}

// Completion of a script whose result nobody waits for: only failures
// matter (logged).
void ScriptDone(GObject* source, GAsyncResult* result, gpointer /*unused*/) {
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &raw_error));
  ErrorPtr error(raw_error);
  if (error && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    zklib::LogMessage(zklib::kLogError, "player: script failed: %s", error->message);
  }
}

// WebKit passes dictionaries but no arrays into page functions: the texts
// go as an array-like object ({length, 0, 1, ...}) that Array.from reads.
GVariant* StringArray(const std::vector<std::string>& texts) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "length",
                        g_variant_new_int32(static_cast<int32_t>(texts.size())));
  for (size_t i = 0; i < texts.size(); ++i) {
    g_variant_builder_add(&builder, "{sv}", std::to_string(i).c_str(),
                          g_variant_new_string(texts[i].c_str()));
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

// The state of one waited-for script call, shared by the waiting caller and
// WebKit's completion callback (which may come after the caller gave up).
struct WebPlayer::ScriptCall {
  bool done = false;
  GObjectPtr<JSCValue> value;
  GMainLoop* loop = nullptr;  // the waiting caller's, while it waits

  static void Finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<ScriptCall>> box(
        static_cast<std::shared_ptr<ScriptCall>*>(data));
    ScriptCall& call = **box;
    GError* raw_error = nullptr;
    call.value.reset(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                           result, &raw_error));
    ErrorPtr error(raw_error);
    if (error && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      zklib::LogMessage(zklib::kLogError, "player: script failed: %s", error->message);
    }
    call.done = true;
    if (call.loop) g_main_loop_quit(call.loop);
  }
};

std::unique_ptr<WebPlayer> WebPlayer::Create(platform::CDialog& owner, PlayerEvents events,
                                             std::shared_ptr<PlayerFiles> files) {
  GtkFixed* container = platform::gtk::GetNativeChildContainer(owner);
  if (!container) return nullptr;
  return CreateIn(container, std::move(events), std::move(files));
}

std::unique_ptr<WebPlayer> WebPlayer::Create(platform::CDialog& owner, PlayerEvents events,
                                             std::string player_dir) {
  if (!HasPlayerFiles(player_dir)) return nullptr;
  return Create(owner, std::move(events), PlayerFiles::InFolder(std::move(player_dir)));
}

void WebPlayer::RemakeSpareFor(int socket_port) {
  pending_.clear();
  LoadPage(socket_port);
  RunScript(kWarmUpScript, nullptr);
}

std::unique_ptr<WebPlayer> WebPlayer::CreateSpare(std::string player_dir) {
  if (!HasPlayerFiles(player_dir)) return nullptr;
  return CreateSpare(PlayerFiles::InFolder(std::move(player_dir)));
}

std::unique_ptr<WebPlayer> WebPlayer::CreateSpare(std::shared_ptr<PlayerFiles> files) {
  if (!files) return nullptr;
  // An offscreen toplevel: realised and "shown" without appearing.
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  gtk_widget_show_all(window);
  std::unique_ptr<WebPlayer> player = CreateIn(GTK_FIXED(fixed), {}, std::move(files));
  if (!player) {
    gtk_widget_destroy(window);
    return nullptr;
  }
  player->spare_window_ = window;
  gtk_widget_set_size_request(GTK_WIDGET(player->view()), 640, 480);
  gtk_widget_show(GTK_WIDGET(player->view()));
  player->RunScript(kWarmUpScript, nullptr);
  return player;
}

bool WebPlayer::Adopt(platform::CDialog& owner, PlayerEvents& events) {
  GtkFixed* container = platform::gtk::GetNativeChildContainer(owner);
  if (!container) return false;
  GtkWidget* view = GTK_WIDGET(view_.get());
  // Our reference keeps the view (and its web process) while it moves.
  if (GtkWidget* parent = gtk_widget_get_parent(view)) {
    gtk_container_remove(GTK_CONTAINER(parent), view);
  }
  gtk_fixed_put(container, view, 0, 0);
  container_ = container;
  events_ = std::move(events);
  if (spare_window_) {
    gtk_widget_destroy(std::exchange(spare_window_, nullptr));
  }
  return true;
}

std::unique_ptr<WebPlayer> WebPlayer::CreateIn(GtkFixed* container, PlayerEvents events,
                                               std::shared_ptr<PlayerFiles> files) {
  if (!files) return nullptr;

  std::unique_ptr<WebPlayer> player(new WebPlayer(std::move(events), std::move(files)));
  WebPlayer* self = player.get();

  self->content_manager_.reset(webkit_user_content_manager_new());
  g_signal_connect(self->content_manager_.get(), "script-message-received::zkplayer",
                   G_CALLBACK(ScriptMessageThunk), self);
  webkit_user_content_manager_register_script_message_handler(self->content_manager_.get(),
                                                              kMessageHandler);

  GObjectPtr<WebKitSettings> settings = PlayerSettings();
  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  self->view_ = platform::gtk::TakeWidget(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", PlayerWebContext(),
                                   "user-content-manager", self->content_manager_.get(), "settings",
                                   settings.get(), "website-policies", policies.get(), nullptr)));
  WebKitWebView* view = self->view_.get();
  g_object_set_data(G_OBJECT(view), kPlayerKey, self);
  g_signal_connect(view, "decide-policy", G_CALLBACK(DecidePolicyThunk), self);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(WebProcessTerminatedThunk), self);
  g_signal_connect(view, "draw", G_CALLBACK(DrawThunk), self);
  g_signal_connect(view, "user-message-received", G_CALLBACK(UserMessageThunk), self);
  // No WebKit menu (reload, inspect) over the movie.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // Nothing the page asks for (devices, notifications, storage access).
  g_signal_connect(
      view, "permission-request",
      G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
        webkit_permission_request_deny(request);
        return TRUE;
      }),
      nullptr);

  self->container_ = container;
  gtk_fixed_put(container, GTK_WIDGET(view), 0, 0);
  gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);
  self->LoadPage(GetFileServerPort());
  return player;
}

void WebPlayer::LoadPage(int socket_port) {
  page_port_ = socket_port;
  page_uri_ = PageUri(socket_port);
  page_ready_ = false;
  webkit_web_view_load_uri(view_.get(), page_uri_.c_str());
}

WebPlayer::WebPlayer(PlayerEvents events, std::shared_ptr<PlayerFiles> files)
    : events_(std::move(events)), files_(std::move(files)), cancellable_(g_cancellable_new()) {}

WebPlayer::~WebPlayer() {
  *alive_ = false;
  if (opaque_area_timer_) g_source_remove(opaque_area_timer_);
  g_cancellable_cancel(cancellable_.get());
  if (content_manager_) {
    g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(content_manager_.get(),
                                                                  kMessageHandler);
  }
  if (WebKitWebView* view = view_.get()) {
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_set_data(G_OBJECT(view), kPlayerKey, nullptr);
    webkit_web_view_stop_loading(view);
    // The container may have gone with its window already; our reference
    // kept the view.
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view));
    // Destroying it ends its web process now rather than when the last
    // reference goes.
    gtk_widget_destroy(GTK_WIDGET(view));
  }
  if (spare_window_) gtk_widget_destroy(spare_window_);
}

void WebPlayer::SetGeometry(const platform::CRect& rect) {
  GtkWidget* widget = GTK_WIDGET(view_.get());
  if (container_ && gtk_widget_get_parent(widget) == GTK_WIDGET(container_)) {
    gtk_fixed_move(container_, widget, rect.left, rect.top);
  }
  gtk_widget_set_size_request(widget, std::max(1, rect.Width()), std::max(1, rect.Height()));
}

void WebPlayer::SetVisible(bool visible) {
  visible_ = visible;
  ApplyVisibility();
}

void WebPlayer::SetOwnerShown(bool shown) {
  owner_shown_ = shown;
  ApplyVisibility();
}

void WebPlayer::ApplyVisibility() {
  GtkWidget* widget = GTK_WIDGET(view_.get());
  const bool show = visible_ && owner_shown_;
  if (show == static_cast<bool>(gtk_widget_get_visible(widget))) return;
  // An unmapped view makes the page hidden (document.hidden): WebKit stops
  // painting it and its animation frames, and Ruffle ticks the movie from a
  // timer instead, without rendering. Sockets, timers and calls go on.
  const bool had_focus = gtk_widget_has_focus(widget);
  gtk_widget_set_visible(widget, show);
  if (show && refocus_) gtk_widget_grab_focus(widget);
  refocus_ = !show && had_focus;
}

void WebPlayer::LoadMovie(std::vector<uint8_t> movie) {
  ++generation_;
  if (movie.empty()) {
    movie_.reset();
    playing_ = false;
    RunScript("zkPlayer.unload();", nullptr);
    return;
  }
  // The page's security policy names the file server's port: a new port
  // needs a new page (what was asked of the old one was for the old movie).
  if (GetFileServerPort() != page_port_) {
    pending_.clear();
    LoadPage(GetFileServerPort());
  }
  // A movie given before the page is ready loads Ruffle itself: a warm-up
  // still waiting would only build a player of its own first.
  std::erase_if(pending_, [](const auto& script) { return script.first == kWarmUpScript; });
  // The bytes move into the GBytes; the scheme handler serves them from
  // there (they are never written to disk).
  auto* owned = new std::vector<uint8_t>(std::move(movie));
  movie_.reset(g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, owned));
  playing_ = true;

  GVariantDict options;
  g_variant_dict_init(&options, nullptr);
  g_variant_dict_insert(&options, "generation", "u", generation_);
  g_variant_dict_insert(&options, "url", "s", MovieUri(generation_).c_str());
  g_variant_dict_insert(&options, "socketPort", "i", GetFileServerPort());
  // Measuring: another of Ruffle's renderers (webgl needs WebGL, which the
  // settings leave off, so Ruffle falls back to canvas then).
  if (const char* renderer = g_getenv("LAUNCHER_PLAYER_RENDERER"); renderer && *renderer) {
    g_variant_dict_insert(&options, "renderer", "s", renderer);
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "options", g_variant_dict_end(&options));
  RunScript("zkPlayer.load(options);", g_variant_builder_end(&arguments));
}

void WebPlayer::Play() {
  playing_ = true;
  RunScript("zkPlayer.play();", nullptr);
}

void WebPlayer::Stop() {
  playing_ = false;
  RunScript("zkPlayer.stop();", nullptr);
}

bool WebPlayer::IsPlaying() {
  if (!movie_) return false;
  if (!page_ready_) return playing_;
  std::shared_ptr<bool> alive = alive_;
  GObjectPtr<JSCValue> value = RunScriptAndWait("return zkPlayer.isPlaying();", nullptr, &alive);
  if (!*alive) return false;
  if (!value || !jsc_value_is_boolean(value.get())) return playing_;
  return jsc_value_to_boolean(value.get());
}

bool WebPlayer::CallFunction(const std::string& name, const std::vector<std::string>& args,
                             std::string* result) {
  if (result) result->clear();
  if (!movie_ || web_process_gone_) return false;

  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "args", StringArray(args));
  GVariant* packed = g_variant_builder_end(&arguments);

  if (!page_ready_) {
    // The movie is still loading: the page holds the call until the movie
    // is ready, as it does for calls that reach it while it loads.
    RunScript("zkPlayer.call(name, args);", packed);
    return true;
  }
  std::shared_ptr<bool> alive = alive_;
  GObjectPtr<JSCValue> answer =
      RunScriptAndWait("return zkPlayer.call(name, args);", packed, &alive);
  if (!answer || !jsc_value_is_object(answer.get())) return false;
  const std::string state = ValueText(answer.get(), "state");
  if (state == "held") return true;
  if (state != "done") return false;
  if (result) *result = ValueText(answer.get(), "result");
  return true;
}

void WebPlayer::ClearCaches() {
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(PlayerWebContext());
  webkit_website_data_manager_clear(
      data,
      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                          WEBKIT_WEBSITE_DATA_DISK_CACHE),
      0, nullptr, nullptr, nullptr);
}

void WebPlayer::SetColorKey(std::optional<platform::Color> key) {
  if (key == color_key_) return;
  color_key_ = key;
  reported_area_.reset();
  // The page shows the view's background where it draws nothing (before a
  // movie, around the player): the key there, so that it is see-through.
  const platform::Color shown = key.value_or(platform::RGB(255, 255, 255));
  const GdkRGBA background{platform::GetRValue(shown) / 255.0, platform::GetGValue(shown) / 255.0,
                           platform::GetBValue(shown) / 255.0, 1.0};
  webkit_web_view_set_background_color(view_.get(), &background);
  if (key && !opaque_area_timer_) {
    opaque_area_timer_ =
        platform::gtk::AddRepeatingTimeout(kOpaqueAreaPeriodMs, [this] { MeasureOpaqueArea(); });
  } else if (!key && opaque_area_timer_) {
    g_source_remove(std::exchange(opaque_area_timer_, 0));
  }
  gtk_widget_queue_draw(GTK_WIDGET(view_.get()));
}

void WebPlayer::DrawView(cairo_t* cr) {
  // The class's own drawing, not the signal: that would come back to the
  // keyed drawing.
  GtkWidget* widget = GTK_WIDGET(view_.get());
  GTK_WIDGET_GET_CLASS(widget)->draw(widget, cr);
}

bool WebPlayer::MeasureOpaqueArea() {
  GtkWidget* widget = GTK_WIDGET(view_.get());
  if (!color_key_ || !gtk_widget_is_drawable(widget)) return false;
  if (reported_area_ && draws_ == measured_draws_) return false;
  measured_draws_ = draws_;
  platform::CBitmap picture;
  if (!picture.Create(gtk_widget_get_allocated_width(widget),
                      gtk_widget_get_allocated_height(widget))) {
    return false;
  }
  cairo_t* cr = cairo_create(picture.surface());
  DrawView(cr);
  cairo_destroy(cr);
  std::vector<platform::CRect> area = platform::OpaqueAreaFromColorKey(picture, *color_key_);
  if (reported_area_ && *reported_area_ == area) return true;
  reported_area_ = std::move(area);
  if (events_.opaque_area) events_.opaque_area(*reported_area_);
  return true;
}

bool WebPlayer::DrawKeyed(cairo_t* cr) {
  ++draws_;
  if (!color_key_) return false;
  GtkWidget* widget = GTK_WIDGET(view_.get());
  // Without an alpha channel nothing can be see-through: the window's shape
  // cuts the key's pixels away instead.
  GdkScreen* screen = gtk_widget_get_screen(widget);
  GdkVisual* visual = gtk_widget_get_visual(gtk_widget_get_toplevel(widget));
  if (!visual || visual != gdk_screen_get_rgba_visual(screen)) return false;

  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return true;  // nothing to draw
  const platform::CRect dirty = platform::CRect::FromXYWH(clip.x, clip.y, clip.width, clip.height)
                                    .Intersect(platform::CRect(0, 0, width, height));
  if (dirty.IsRectEmpty()) return true;
  if (keyed_.Width() != width || keyed_.Height() != height) {
    if (!keyed_.Create(width, height)) return false;
  }
  cairo_t* picture = cairo_create(keyed_.surface());
  cairo_rectangle(picture, dirty.left, dirty.top, dirty.Width(), dirty.Height());
  cairo_clip(picture);
  DrawView(picture);
  cairo_destroy(picture);
  KeyOut(keyed_, dirty, *color_key_);

  // The keyed pixels replace what lies below (the owner's paint of the
  // opaque area, which may be a moment behind the movie).
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, keyed_.surface(), 0, 0);
  cairo_rectangle(cr, dirty.left, dirty.top, dirty.Width(), dirty.Height());
  cairo_fill(cr);
  cairo_restore(cr);
  return true;
}

gboolean WebPlayer::DrawThunk(GtkWidget*, cairo_t* cr, gpointer self) {
  return static_cast<WebPlayer*>(self)->DrawKeyed(cr) ? TRUE : FALSE;
}

void WebPlayer::ServeRequest(WebKitURISchemeRequest* request) {
  UriPtr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
  if (!uri || g_strcmp0(g_uri_get_host(uri.get()), kPlayerHost) != 0) {
    FinishNotFound(request);
    return;
  }
  const char* path = g_uri_get_path(uri.get());
  const char* query = g_uri_get_query(uri.get());
  if (const unsigned generation = MovieGeneration(path, query ? query : "")) {
    if (generation != generation_ || !movie_) {
      FinishNotFound(request);
      return;
    }
    Respond(request, movie_.get(), ContentTypeFor(path), {}, true);
    return;
  }
  const int page_port = PageSocketPort(path, query ? query : "");
  const std::string file = ServedFilePath(path);
  if (file.empty() || (query && page_port < 0)) {
    FinishNotFound(request);
    return;
  }
  // Documents get the page's policy (a page asked for without its port
  // gets the one that admits no WebSocket).
  const char* type = ContentTypeFor(file);
  const bool document = std::string_view(type).rfind("text/html", 0) == 0;
  std::string policy =
      document ? PlayerContentSecurityPolicy(std::max(page_port, 0)) : std::string();
  // Packaged files arrive later, from a worker thread; the request is kept
  // until then (WebKit fails it itself if the view goes meanwhile).
  std::shared_ptr<WebKitURISchemeRequest> held = SharedRef(request);
  files_->Read(file, [held = std::move(held), type, policy = std::move(policy)](
                         BytesPtr bytes, const std::string&) {
    if (!bytes) {
      FinishNotFound(held.get());
      return;
    }
    Respond(held.get(), bytes.get(), type, policy, false);
  });
}

bool WebPlayer::OnUserMessage(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), kFileMessage) != 0) return false;
  GVariant* path = webkit_user_message_get_parameters(message);
  // The same files, under the same names, as the scheme serves (never the
  // movie, which is the scheme's alone).
  const std::string file = path && g_variant_is_of_type(path, G_VARIANT_TYPE_STRING)
                               ? ServedFilePath(g_variant_get_string(path, nullptr))
                               : std::string();
  std::shared_ptr<WebKitUserMessage> held = SharedRef(message);
  auto reply = [held](GBytes* bytes) {
    GVariant* contents =
        bytes ? g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE) : nullptr;
    webkit_user_message_send_reply(held.get(), webkit_user_message_new(kFileMessage, contents));
  };
  if (file.empty()) {
    reply(nullptr);
    return true;
  }
  ++files_by_message_;
  files_->Read(file, [reply](BytesPtr bytes, const std::string&) { reply(bytes.get()); });
  return true;
}

gboolean WebPlayer::UserMessageThunk(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  return static_cast<WebPlayer*>(self)->OnUserMessage(message) ? TRUE : FALSE;
}

void WebPlayer::RunScript(const char* body, GVariant* arguments) {
  if (arguments) g_variant_ref_sink(arguments);
  VariantPtr owned(arguments);
  if (!page_ready_) {
    pending_.emplace_back(body, std::move(owned));
    return;
  }
  if (web_process_gone_) return;
  webkit_web_view_call_async_javascript_function(view_.get(), body, -1, owned.get(), nullptr,
                                                 nullptr, cancellable_.get(), ScriptDone, nullptr);
}

GObjectPtr<JSCValue> WebPlayer::RunScriptAndWait(const char* body, GVariant* arguments,
                                                 std::shared_ptr<bool>* alive) {
  if (arguments) g_variant_ref_sink(arguments);
  VariantPtr owned(arguments);
  if (!page_ready_ || web_process_gone_) return {};

  auto call = std::make_shared<ScriptCall>();
  MainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  call->loop = loop.get();
  webkit_web_view_call_async_javascript_function(view_.get(), body, -1, owned.get(), nullptr,
                                                 nullptr, cancellable_.get(), ScriptCall::Finished,
                                                 new std::shared_ptr<ScriptCall>(call));
  // Wait for the answer in a nested loop: the page's messages (the movie's
  // calls made while it runs the callback) are delivered meanwhile, at once.
  if (!call->done) {
    const guint timeout = g_timeout_add(
        static_cast<guint>(kCallTimeout.count()),
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop.get());
    g_main_loop_run(loop.get());
    if (!call->done) {
      g_source_remove(timeout);
      zklib::LogMessage(zklib::kLogError, "player: no answer from the page in %lld ms",
                        static_cast<long long>(kCallTimeout.count()));
    } else {
      g_source_remove(timeout);
    }
  }
  call->loop = nullptr;
  if (!**alive || !call->done) return {};
  return std::move(call->value);
}

void WebPlayer::OnPageReady() {
  if (page_ready_) return;
  page_ready_ = true;
  // The log's times show where a movie's start goes (with the page's file
  // reads and the file server's first connection).
  zklib::LogMessage(zklib::kLogInfo, "player: page ready");
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [body, arguments] : pending) {
    webkit_web_view_call_async_javascript_function(view_.get(), body.c_str(), -1, arguments.get(),
                                                   nullptr, nullptr, cancellable_.get(), ScriptDone,
                                                   nullptr);
  }
}

void WebPlayer::OnScriptMessage(JSCValue* message) {
  if (!jsc_value_is_object(message)) return;
  const std::string kind = ValueText(message, "kind");
  if (kind == "call") {
    InvokeCall call{ValueText(message, "name"), ValueTexts(message, "args")};
    if (events_.flash_call) events_.flash_call(BuildPlayerInvoke(call));
  } else if (kind == "fscommand") {
    const std::string command = ValueText(message, "command");
    const std::string args = ValueText(message, "args");
    if (events_.fs_command) events_.fs_command(command, args);
  } else if (kind == "page") {
    if (ValueText(message, "href") == page_uri_) OnPageReady();  // else an earlier page's
  } else if (kind == "ready" || kind == "failed") {
    GObjectPtr<JSCValue> generation(jsc_value_object_get_property(message, "generation"));
    if (!generation || jsc_value_to_int32(generation.get()) != static_cast<int32_t>(generation_)) {
      return;  // an earlier movie's
    }
    if (kind == "failed") {
      zklib::LogMessage(zklib::kLogError, "player: the movie cannot be played: %s",
                        ValueText(message, "text").c_str());
    } else {
      zklib::LogMessage(zklib::kLogInfo, "player: movie %u ready", generation_);
    }
    if (ready_observer_) ready_observer_(kind == "ready");
  }
}

void WebPlayer::ScriptMessageThunk(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self) {
  static_cast<WebPlayer*>(self)->OnScriptMessage(webkit_javascript_result_get_js_value(result));
}

gboolean WebPlayer::DecidePolicyThunk(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // Navigation: the page itself, nothing else (no links, no new windows).
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      static_cast<WebPlayer*>(self)->page_uri_ == uri) {
    webkit_policy_decision_use(decision);
  } else {
    zklib::LogMessage(zklib::kLogInfo, "player: navigation to %s refused", uri ? uri : "?");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void WebPlayer::WebProcessTerminatedThunk(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  auto* player = static_cast<WebPlayer*>(self);
  zklib::LogMessage(zklib::kLogError, "player: the web process ended (%d); the movie is gone",
                    static_cast<int>(reason));
  player->web_process_gone_ = true;
  player->page_ready_ = false;
  player->playing_ = false;
}

}  // namespace flash::gtk
