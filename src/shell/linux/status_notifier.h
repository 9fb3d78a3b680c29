// The tray icon as a StatusNotifierItem on the session bus (the protocol of
// KDE Plasma, GNOME's AppIndicator extension and XFCE's status-notifier
// plugin). The item owns the name "org.kde.StatusNotifierItem-<pid>-1" and
// registers it with the StatusNotifierWatcher each time a watcher appears;
// without a watcher it stays exported and waits.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace tw::shell {

class StatusNotifier {
  public:
    struct Look {
        std::string id, title, icon_name;
        std::string icon_theme_path;  // may be empty
        GdkPixbuf* icon = nullptr;    // drawn by hosts that cannot find icon_name
    };
    struct Handlers {
        // A left click (Activate) or middle click (SecondaryActivate).
        std::function<void()> activate;
        // The host asks the item to show its menu itself (ContextMenu).
        std::function<void()> context_menu;
        // Registered with a watcher, lost it, or its host came or went.
        std::function<void()> changed;
    };

    // Exports the item on `bus` with its menu at `menu_path` (served over
    // com.canonical.dbusmenu on the same connection). nullptr and the reason
    // when the item cannot be exported.
    static std::unique_ptr<StatusNotifier> create(GDBusConnection* bus, const Look& look,
                                                  const std::string& menu_path, Handlers handlers,
                                                  std::string& error);
    ~StatusNotifier();
    StatusNotifier(const StatusNotifier&) = delete;
    StatusNotifier& operator=(const StatusNotifier&) = delete;

    // The tooltip's title; empty clears the tooltip. Emits NewToolTip on a
    // change.
    void set_tooltip(const std::string& text);
    // A watcher has taken the item.
    bool registered() const;
    // ... and a status-notifier host shows it.
    bool host_present() const;

    struct State;

  private:
    explicit StatusNotifier(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace tw::shell
