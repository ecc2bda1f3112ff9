/*
 * Keeps one process-wide table of account integrations and ties the main window's current one to
 * the profile. Registration adds a factory under a service name; loading looks up the name saved
 * in the profile, hands the window what the factory makes and restores its state. Saving writes
 * the name back. One mutex guards the table.
 */
#include "Auth.h"

#include <mutex>
#include <vector>

#include "KIVBasic.h"

namespace {

struct AuthEntry {
    Auth::Def def;
    Auth::create_cb create;
};

struct AuthRegistry {
    std::mutex mutex;
    std::vector<AuthEntry> entries;
};

AuthRegistry &Registry()
{
    static AuthRegistry registry;
    return registry;
}

// The first entry whose service name occurs in the text, in registration order.
bool FindEntry(const std::string &service, AuthEntry &found)
{
    AuthRegistry &registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const AuthEntry &entry : registry.entries) {
        if (service.find(entry.def.service) != std::string::npos) {
            // Copied out so that Create runs the factory after the lock is released; a factory
            // that itself used the registry would otherwise block on this non-recursive mutex.
            found = entry;
            return true;
        }
    }
    return false;
}

} // namespace

Auth::Auth(const Def &def) : def(def) {}

Auth::~Auth() = default;

void Auth::RegisterAuth(const Def &def, create_cb create)
{
    AuthRegistry &registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.entries.push_back({def, std::move(create)});
}

std::shared_ptr<Auth> Auth::Create(const std::string &service)
{
    AuthEntry entry;
    if (!FindEntry(service, entry))
        return nullptr;
    return entry.create(); // an empty factory throws std::bad_function_call
}

int Auth::AuthType(const std::string &service)
{
    AuthEntry entry;
    // An unknown service gives 0, the same value as Def's default type.
    return FindEntry(service, entry) ? entry.def.type : 0;
}

void Auth::Load()
{
    Load(KIVBasic::Get());
}

void Auth::Load(KIVBasic *main)
{
    if (!main)
        return;
    const char *type = config_get_string(main->Config(), "Auth", "Type");
    main->SetAuth(Create(type ? type : ""));
    const std::shared_ptr<Auth> &auth = main->GetAuth();
    // Widgets are loaded only after the saved state was restored.
    if (auth && auth->LoadState())
        auth->LoadWidgets();
}

void Auth::Save()
{
    Save(KIVBasic::Get());
}

void Auth::Save(KIVBasic *main)
{
    if (!main)
        return;
    config_t *profile = main->Config();
    const std::shared_ptr<Auth> &auth = main->GetAuth();
    if (auth) {
        config_set_string(profile, "Auth", "Type", auth->service().c_str());
        auth->SaveState();
    } else if (config_has_user_value(profile, "Auth", "Type")) {
        // A name left behind would bring the integration back at the next load.
        config_remove_value(profile, "Auth", "Type");
    } else {
        return;
    }
    config_save_safe(profile, "tmp", nullptr);
}
