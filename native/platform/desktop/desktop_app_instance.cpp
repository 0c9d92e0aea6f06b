/*
 * Settles whether this process goes on as the primary instance or has handed its start over to one
 * already running. claim() decides that through the session bus and passes the role to the
 * constructor, which listens for later activations only as a primary that holds an application. A
 * primary built without an application works alone and never hears of later starts.
 */
#include "platform/desktop/desktop_app_instance.hpp"

#include "platform/desktop/shell_log.hpp"

namespace qv::platform::desktop {

std::unique_ptr<AppInstance> AppInstance::claim(const std::string& identifier, std::function<void()> on_activate) {
  if (!g_application_id_is_valid(identifier.c_str())) {
    shell_log()->warn("[shell] `{}` is no valid application id: every start runs its own instance", identifier);
    return std::make_unique<AppInstance>(nullptr, std::move(on_activate), Role::Primary);
  }
  auto application = adopt(gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GError* raw = nullptr;
  if (!g_application_register(G_APPLICATION(application.get()), nullptr, &raw)) {
    GErrorPtr error(raw);
    shell_log()->warn("[shell] cannot register on the session bus, this start runs its own instance: {}",
                      error ? error->message : "unknown error");
    return std::make_unique<AppInstance>(nullptr, std::move(on_activate), Role::Primary);
  }
  // Whether the application is remote is only known once registration has succeeded, so this test
  // must follow it.
  if (g_application_get_is_remote(G_APPLICATION(application.get()))) {
    // Run without arguments, a remote application asks the running one to activate, sends the
    // request and leaves the session bus again (GLib warns about one that never left).
    g_application_run(G_APPLICATION(application.get()), 0, nullptr);
    // The callback is dropped: the activation goes to the running instance, not to this one.
    return std::make_unique<AppInstance>(std::move(application), nullptr, Role::HandedOver);
  }
  return std::make_unique<AppInstance>(std::move(application), std::move(on_activate), Role::Primary);
}

AppInstance::AppInstance(GObjectPtr<GtkApplication> application, std::function<void()> on_activate, Role role)
    : application_(std::move(application)), on_activate_(std::move(on_activate)), role_(role) {
  if (application_ && role_ == Role::Primary)
    g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate_signal), this);
}

AppInstance::~AppInstance() {
  // The handler holds a raw `this`, so it must go before the object does, even if something else
  // keeps the application alive.
  if (application_) g_signal_handlers_disconnect_by_data(application_.get(), this);
}

void AppInstance::on_activate_signal(GApplication*, gpointer data) {
  auto* self = static_cast<AppInstance*>(data);
  if (self->on_activate_) self->on_activate_();
}

}  // namespace qv::platform::desktop
