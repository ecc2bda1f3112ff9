/* Module paths and loading: the search walks the folders given with
 * kiv_add_module_path and reports what is there; nothing is loaded, since
 * every type is built in and external code is not run. */
#include "kiv-module.h"

#include "render/render-frame.h"

#include "util/base.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

struct ModulePaths {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> paths; /* bin, data */
};

ModulePaths &module_paths()
{
    static ModulePaths m;
    return m;
}

/* The folder holding the modules: the path up to "%module%". */
std::string search_folder(const std::string &bin)
{
    const size_t placeholder = bin.find("%module%");
    std::string folder = placeholder == std::string::npos ? bin : bin.substr(0, placeholder);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

/* Entries that look like plug-ins: sub-folders and shared libraries. */
size_t count_candidates(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return 0;
    size_t count = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        std::error_code entry_error;
        const bool library = entry.path().extension() == ".so";
        if (entry.is_directory(entry_error) || library) {
            blog(LOG_WARNING, "Module '%s' skipped: external modules are not supported",
                 entry.path().filename().string().c_str());
            ++count;
        }
    }
    return count;
}

} // namespace

namespace engine {

void clear_module_paths()
{
    std::lock_guard<std::mutex> lock(module_paths().mutex);
    module_paths().paths.clear();
}

} // namespace engine

void kiv_add_module_path(const char *bin, const char *data)
{
    if (!bin || !*bin)
        return;
    std::lock_guard<std::mutex> lock(module_paths().mutex);
    module_paths().paths.emplace_back(bin, data ? data : "");
}

void kiv_load_all_modules(void)
{
    std::vector<std::pair<std::string, std::string>> paths;
    {
        std::lock_guard<std::mutex> lock(module_paths().mutex);
        paths = module_paths().paths;
    }
    size_t found = 0;
    for (const auto &path : paths) {
        const std::string folder = search_folder(path.first);
        const size_t here = count_candidates(folder);
        blog(LOG_INFO, "Module search in '%s': %zu found", folder.c_str(), here);
        found += here;
    }
    if (!found)
        blog(LOG_INFO, "No plug-in modules found; using the built-in types only");
}

void kiv_log_loaded_modules(void)
{
    blog(LOG_INFO, "Loaded modules:");
    blog(LOG_INFO, "    (none; all types are built in)");
}

void kiv_post_load_modules(void) {}

size_t kiv_loaded_module_count(void)
{
    return 0;
}
