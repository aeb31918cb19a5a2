/*
 * Implements the StatusNotifierItem tray on top of GDBus. SniTray keeps one session-bus connection
 * that only watches the watcher's name and queries it; AddIcon opens a second connection to the
 * same address for each icon, builds an SniIcon (which adds itself to the tray's icons_ list),
 * exports the item object, claims a unique well-known name and registers it with the watcher,
 * blocking on the answer. The host then reads properties through OnGetProperty and calls methods
 * through OnMethod, which forwards clicks to the icon's sink. An icon holds a reference to its
 * tray and removes itself from icons_ when destroyed, so the tray must outlive every icon. When
 * the watcher gets a new owner, every listed icon registers again without waiting.
 */
#include "platform/gtk/tray_sni.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/messages.h"

namespace platform::gtk {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
// The panel answers at once or not at all; the user-interface thread must
// not wait long for it.
constexpr int kCallTimeoutMs = 1000;
// Each size is loaded and converted separately; a size the theme cannot load is left out.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48};

// Parsed once per tray into item_info_; AddIcon exports interfaces[0], the only interface declared
// here.
constexpr char kItemXml[] = R"(<node>
  <interface name='org.kde.StatusNotifierItem'>
    <property name='Category' type='s' access='read'/>
    <property name='Id' type='s' access='read'/>
    <property name='Title' type='s' access='read'/>
    <property name='Status' type='s' access='read'/>
    <property name='WindowId' type='i' access='read'/>
    <property name='IconThemePath' type='s' access='read'/>
    <property name='IconName' type='s' access='read'/>
    <property name='IconPixmap' type='a(iiay)' access='read'/>
    <property name='OverlayIconName' type='s' access='read'/>
    <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionIconName' type='s' access='read'/>
    <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionMovieName' type='s' access='read'/>
    <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
    <property name='ItemIsMenu' type='b' access='read'/>
    <method name='ContextMenu'>
      <arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/>
    </method>
    <method name='Activate'>
      <arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/>
    </method>
    <method name='SecondaryActivate'>
      <arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/>
    </method>
    <method name='Scroll'>
      <arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/>
    </method>
    <signal name='NewTitle'/>
    <signal name='NewIcon'/>
    <signal name='NewAttentionIcon'/>
    <signal name='NewOverlayIcon'/>
    <signal name='NewToolTip'/>
    <signal name='NewStatus'><arg name='status' type='s'/></signal>
  </interface>
</node>)";

// Lets VariantPtr hold null, which CallSync returns on failure.
struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

GObjectPtr<GDBusConnection> OpenBus(const std::string& address) {
  GError* raw = nullptr;
  // These flags make the connection authenticate and register on the bus, so it gets a unique name
  // of its own and can own well-known names.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  // The error is only freed; callers learn of failure from the null connection.
  ErrorPtr error(raw);
  return GObjectPtr<GDBusConnection>(bus);
}

// Null when the call failed, timed out or answered with another type.
VariantPtr CallSync(GDBusConnection* bus, const char* name, const char* path, const char* iface,
                    const char* method, GVariant* args, const char* reply_type) {
  GError* raw = nullptr;
  // A null reply_type accepts any reply. NO_AUTO_START makes a call to an absent service fail at
  // once instead of starting one.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name, path, iface, method, args, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &raw);
  ErrorPtr error(raw);
  return VariantPtr(reply);
}

// Returns a floating value, consumed by the g_variant_new or property getter it is passed to.
GVariant* EmptyPixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// The themed icon as ARGB32 images in network byte order, in the sizes
// panels use, for hosts whose own theme lacks the name.
VariantPtr IconPixmaps(const std::string& icon_name) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  for (int size : kIconSizes) {
    GObjectPtr<GdkPixbuf> pixbuf(theme
                                     ? gtk_icon_theme_load_icon(theme, icon_name.c_str(), size,
                                                                GTK_ICON_LOOKUP_FORCE_SIZE, nullptr)
                                     : nullptr);
    // The conversion below assumes 8-bit RGB with 3 or 4 channels in R, G, B[, A] order.
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8)
      continue;
    const int w = gdk_pixbuf_get_width(pixbuf.get());
    const int h = gdk_pixbuf_get_height(pixbuf.get());
    const int n = gdk_pixbuf_get_n_channels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    // Computed in size_t so w*h*4 cannot overflow int.
    std::vector<guint8> argb(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Rows are addressed by rowstride, which may exceed w*n because of padding.
        const guint8* p = pixels + static_cast<ptrdiff_t>(y) * stride + x * n;
        guint8* q = &argb[(static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 4];
        // Reorders to A, R, G, B bytes: an RGBA pixel (10, 20, 30, 128) becomes 128, 10, 20, 30;
        // without alpha the first byte is 255.
        q[0] = alpha ? p[3] : 255;
        q[1] = p[0];
        q[2] = p[1];
        q[3] = p[2];
      }
    }
    g_variant_builder_add(
        &builder, "(ii@ay)", w, h,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  // ref_sink turns the floating result into a reference VariantPtr owns; if no size loaded, this
  // is an empty array.
  return VariantPtr(g_variant_ref_sink(g_variant_builder_end(&builder)));
}

}  // namespace

// ---- one item ----

class SniIcon : public TrayIconPeer {
 public:
  SniIcon(SniTray& tray, GObjectPtr<GDBusConnection> bus, std::string name, std::string icon_name,
          std::string tip, TrayMessageSink sink)
      : tray_(tray),
        bus_(std::move(bus)),
        name_(std::move(name)),
        icon_name_(std::move(icon_name)),
        tip_(std::move(tip)),
        sink_(std::move(sink)),
        pixmaps_(IconPixmaps(icon_name_)) {
    // Listed before Export, so an icon that AddIcon then discards is removed again by its
    // destructor's Forget.
    tray_.icons_.push_back(this);
  }
  ~SniIcon() override {
    tray_.Forget(this);
    // object_id_ is 0 when Export never registered the object.
    if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
    // Our name goes with the connection: the watcher drops the item.
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
  }
  SniIcon(const SniIcon&) = delete;
  SniIcon& operator=(const SniIcon&) = delete;

  // Puts the item on the bus under its well-known name.
  bool Export(GDBusInterfaceInfo* info) {
    // Static because GDBus keeps the vtable pointer while the object is registered; set_property
    // stays null, so every property is read-only.
    static const GDBusInterfaceVTable vtable = [] {
      GDBusInterfaceVTable v{};
      v.method_call = OnMethod;
      v.get_property = OnGetProperty;
      return v;
    }();
    // Passes this without a destroy notify, so the icon must unregister before it is freed, as the
    // destructor does.
    object_id_ = g_dbus_connection_register_object(bus_.get(), kItemPath, info, &vtable, this,
                                                   nullptr, nullptr);
    if (object_id_ == 0) return false;
    // With the do-not-queue flag, RequestName fails instead of waiting when another connection
    // holds the name; only the primary-owner reply counts as success.
    constexpr guint32 kDoNotQueue = 4;
    constexpr guint32 kPrimaryOwner = 1;
    VariantPtr reply = CallSync(bus_.get(), kBusName, kBusPath, kBusName, "RequestName",
                                g_variant_new("(su)", name_.c_str(), kDoNotQueue), "(u)");
    // Stays 0 when the call failed, so a missing reply returns false.
    guint32 result = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &result);
    return result == kPrimaryOwner;
  }

  // Registers with the watcher: waiting for its answer (true when it took
  // the item), or not (after the watcher was replaced).
  bool Register(bool wait) {
    // Floating; consumed by whichever call below takes it.
    GVariant* args = g_variant_new("(s)", name_.c_str());
    if (!wait) {
      // No callback and the default timeout: the result is never seen, so this branch always
      // reports true.
      g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                             "RegisterStatusNotifierItem", args, nullptr,
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
      return true;
    }
    // Any reply counts as acceptance; an error or timeout gives null and false.
    return CallSync(bus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                    "RegisterStatusNotifierItem", args, nullptr) != nullptr;
  }

  void SetTip(const std::string& tip) override {
    // An unchanged tip emits nothing.
    if (tip == tip_) return;
    tip_ = tip;
    // Title and ToolTip both read tip_, so both change signals go out and the host reads them
    // again.
    for (const char* signal : {"NewTitle", "NewToolTip"}) {
      g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, signal, nullptr,
                                    nullptr);
    }
  }

 private:
  // Every method gets an empty reply; the click coordinates, SecondaryActivate and Scroll are
  // ignored.
  static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                       gpointer self) {
    auto* icon = static_cast<SniIcon*>(self);
    // Answer first: the sink may start a nested loop (a menu).
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const std::string_view m(method);
    if (m == "Activate") {
      icon->sink_(kWmLButtonUp);
    } else if (m == "ContextMenu") {
      icon->sink_(kWmRButtonUp);
    }
  }

  // GDBus takes ownership of the returned value, so each branch returns a new or floating value.
  static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError** error, gpointer self) {
    auto* icon = static_cast<SniIcon*>(self);
    const std::string_view p(property);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(g_get_prgname() ? g_get_prgname() : "launcher");
    if (p == "Title") return g_variant_new_string(icon->tip_.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string(icon->icon_name_.c_str());
    // Adds a reference because pixmaps_ keeps its own.
    if (p == "IconPixmap") return g_variant_ref(icon->pixmaps_.get());
    if (p == "IconThemePath" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName")
      return g_variant_new_string("");
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return EmptyPixmaps();
    if (p == "ToolTip") {
      // Tooltip tuple: icon name, no pixmaps, the tip as title and an empty description.
      return g_variant_new("(s@a(iiay)ss)", icon->icon_name_.c_str(), EmptyPixmaps(),
                           icon->tip_.c_str(), "");
    }
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // Any other name answers with an unknown-property error.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  SniTray& tray_;
  GObjectPtr<GDBusConnection> bus_;
  std::string name_;
  std::string icon_name_;
  std::string tip_;
  TrayMessageSink sink_;
  VariantPtr pixmaps_;
  // 0 until Export registers the object.
  guint object_id_ = 0;
};

// ---- the tray ----

std::unique_ptr<SniTray> SniTray::Connect() {
  GError* raw = nullptr;
  gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (!found) return nullptr;
  std::string address(found);
  g_free(found);
  // Matched anywhere because an address may list several transports; any autolaunch entry could
  // start a private bus.
  if (address.empty() || address.find("autolaunch:") != std::string::npos) return nullptr;
  GObjectPtr<GDBusConnection> bus = OpenBus(address);
  if (!bus) return nullptr;
  return std::unique_ptr<SniTray>(new SniTray(std::move(address), std::move(bus)));
}

// item_info_ is null if the XML fails to parse; AddIcon checks this before use.
SniTray::SniTray(std::string address, GObjectPtr<GDBusConnection> bus)
    : address_(std::move(address)),
      bus_(std::move(bus)),
      item_info_(g_dbus_node_info_new_for_xml(kItemXml, nullptr), g_dbus_node_info_unref) {
  // The appeared callback also fires for a watcher already running when the watch starts.
  watch_id_ =
      g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     OnWatcherAppeared, OnWatcherVanished, this, nullptr);
}

SniTray::~SniTray() {
  // Unwatched before closing so no callback reaches a tray being destroyed.
  g_bus_unwatch_name(watch_id_);
  g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
}

bool SniTray::IsClosed() const {
  return g_dbus_connection_is_closed(bus_.get());
}

bool SniTray::HostAvailable() {
  // Two blocking calls, each bounded by kCallTimeoutMs.
  VariantPtr owner = CallSync(bus_.get(), kBusName, kBusPath, kBusName, "GetNameOwner",
                              g_variant_new("(s)", kWatcherName), "(s)");
  if (!owner) return false;
  VariantPtr reply =
      CallSync(bus_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), "(v)");
  if (!reply) return false;
  GVariant* raw_value = nullptr;
  g_variant_get(reply.get(), "(v)", &raw_value);
  VariantPtr value(raw_value);
  // Checked before reading so a reply of the wrong type counts as no host.
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) ||
      !g_variant_get_boolean(value.get()))
    return false;
  const gchar* unique = nullptr;
  // Borrows the string from owner, so it is copied into watcher_owner_ while owner is still alive.
  g_variant_get(owner.get(), "(&s)", &unique);
  // Recorded only on success; a later appearance of this same owner then skips re-registration.
  watcher_owner_ = unique;
  return true;
}

std::unique_ptr<TrayIconPeer> SniTray::AddIcon(const std::string& icon_name, const std::string& tip,
                                               TrayMessageSink sink) {
  if (!item_info_ || !item_info_->interfaces || !item_info_->interfaces[0]) return nullptr;
  GObjectPtr<GDBusConnection> bus = OpenBus(address_);
  if (!bus) return nullptr;
  // For process 4242 the first icon is named org.kde.StatusNotifierItem-4242-1; the counter only
  // increases, so names never repeat within the process.
  std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                     std::to_string(next_icon_++);
  auto icon = std::make_unique<SniIcon>(*this, std::move(bus), std::move(name), icon_name, tip,
                                        std::move(sink));
  // On failure the icon is destroyed here, and its destructor unregisters the object and closes
  // its connection.
  if (!icon->Export(item_info_->interfaces[0]) || !icon->Register(true)) return nullptr;
  return icon;
}

void SniTray::Forget(SniIcon* icon) {
  std::erase(icons_, icon);
}

void SniTray::OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  // The same owner already has these icons; this covers the initial callback after HostAvailable
  // or the synchronous registrations.
  if (owner == tray->watcher_owner_) return;
  // A new watcher (the panel restarted) knows none of our items.
  tray->watcher_owner_ = owner;
  // Not waiting keeps this callback from blocking the GUI thread once per icon.
  for (SniIcon* icon : tray->icons_) icon->Register(false);
}

void SniTray::OnWatcherVanished(GDBusConnection*, const gchar*, gpointer self) {
  // Clearing makes the next owner, whoever it is, count as new.
  static_cast<SniTray*>(self)->watcher_owner_.clear();
}

}  // namespace platform::gtk
