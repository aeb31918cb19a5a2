// The player's web process extension. WebKit loads it into every web
// process of the player's web context (flash/gtk/web_extension.h installs
// it). It gives the player page one function:
//
//   zkplayerHostFile(path) -> Promise<Uint8Array[] | null>
//
// which asks the launcher for one of the player's files (a request path of
// the player's scheme, "/ruffle/x.wasm") in a single message and resolves
// with its bytes in pieces of 256 KiB, or with null when the launcher has
// none to give (the page then loads the file from the scheme as before). Through the scheme,
// WebKit hands a file over in pieces of 8 KB, each a shared-memory message
// between the launcher and the web process: for Ruffle's 14 MB of
// WebAssembly about 1 900 of them, which kept a core busy for longer than
// the transfer itself.
//
// Runs on the web process's main thread, as WebKit calls it.

#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The launcher's end is flash/gtk/web_player.cc.
constexpr char kFileMessage[] = "player-file";
constexpr char kFunctionName[] = "zkplayerHostFile";
constexpr gsize kPieceBytes = 256 * 1024;

WebKitWebExtension* g_extension = nullptr;

struct Request {
  JSCValue* resolve;  // owned
  ~Request() { g_object_unref(resolve); }
};

void Resolve(JSCValue* resolve, JSCValue* value) {
  JSCValue* result = jsc_value_function_call(resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

void ReplyArrived(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  JSCContext* context = jsc_value_get_context(request->resolve);
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  GVariant* bytes = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  JSCValue* value = nullptr;
  if (bytes && g_variant_is_of_type(bytes, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* data_in = g_variant_get_fixed_array(bytes, &size, 1);
    // In pieces: one typed array of the whole file would be one large
    // block of the script heap's own memory, which stayed committed after
    // the page had dropped it (about 14 MB for Ruffle's WebAssembly); blocks
    // of this size are reused.
    GPtrArray* pieces = g_ptr_array_new_with_free_func(g_object_unref);
    for (gsize at = 0; at < size; at += kPieceBytes) {
      const gsize n = std::min(kPieceBytes, size - at);
      JSCValue* piece = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, n);
      gsize length = 0;
      void* data_out = jsc_value_typed_array_get_data(piece, &length);
      if (data_out && length == n) std::memcpy(data_out, static_cast<const char*>(data_in) + at, n);
      g_ptr_array_add(pieces, piece);
    }
    value = jsc_value_new_array_from_garray(context, pieces);
    g_ptr_array_unref(pieces);
  } else {
    value = jsc_value_new_null(context);
  }
  Resolve(request->resolve, value);
  g_object_unref(value);
  if (reply) g_object_unref(reply);
}

// zkplayerHostFile's native half: (path, resolve).
void AskHost(const char* path, JSCValue* resolve, gpointer page_id) {
  WebKitWebPage* page =
      g_extension ? webkit_web_extension_get_page(g_extension, GPOINTER_TO_UINT(page_id)) : nullptr;
  if (!page || !path || !jsc_value_is_function(resolve)) {
    if (jsc_value_is_function(resolve)) {
      JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(resolve));
      Resolve(resolve, null_value);
      g_object_unref(null_value);
    }
    return;
  }
  auto* request = new Request{JSC_VALUE(g_object_ref(resolve))};
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kFileMessage, g_variant_new_string(path)), nullptr,
      ReplyArrived, request);
}

void WindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                         gpointer /*unused*/) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* native = jsc_value_new_function(context, nullptr, G_CALLBACK(AskHost),
                                            GUINT_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
                                            G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue* wrap = jsc_context_evaluate(
      context, "(native) => (path) => new Promise((resolve) => native(String(path), resolve))", -1);
  JSCValue* function =
      wrap ? jsc_value_function_call(wrap, JSC_TYPE_VALUE, native, G_TYPE_NONE) : nullptr;
  if (function && jsc_value_is_function(function)) {
    jsc_context_set_value(context, kFunctionName, function);
  }
  if (function) g_object_unref(function);
  if (wrap) g_object_unref(wrap);
  g_object_unref(native);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(WindowObjectCleared), nullptr);
}
