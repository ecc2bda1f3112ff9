#pragma once

#include <utility>

#include <kiv.h>

// Owns one engine INI handle; closes it (without saving) when destroyed.
class ConfigFile {
public:
    ConfigFile() = default;
    ~ConfigFile() { config_close(config); }
    ConfigFile(const ConfigFile &) = delete;
    ConfigFile &operator=(const ConfigFile &) = delete;

    int Open(const char *path, config_open_type type)
    {
        Close();
        return config_open(&config, path, type);
    }
    int Save() { return config_save(config); }
    int SaveSafe(const char *tempExt, const char *backupExt = nullptr)
    {
        return config_save_safe(config, tempExt, backupExt);
    }
    void Close()
    {
        config_close(config);
        config = nullptr;
    }

    // Exchanges the open files of the two holders.
    void Swap(ConfigFile &other) noexcept { std::swap(config, other.config); }

    operator config_t *() const { return config; }

private:
    config_t *config = nullptr;
};
