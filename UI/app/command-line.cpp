/*
 * Turns the program's arguments into process-wide start-up values through tables that pair option
 * names with the variables they set. ParseCommandLine tries each argument against the flag and
 * value tables in turn, and the first match settles it; help and version end the parse early. The
 * variables hold their start values until then, so code that depends on them must run after the
 * parse. The other functions look for portable-mode marker files, reset the variables and start a
 * detached new process.
 */
#include "command-line.h"

#include "kiv-version.h"

#include <QProcess>

#include <cstring>
#include <unistd.h>

bool portable_mode = false;
bool opt_start_streaming = false;
bool opt_start_recording = false;
bool opt_start_replaybuffer = false;
bool opt_minimize_tray = false;
bool opt_studio_mode = false;
bool opt_always_on_top = false;
bool opt_allow_opengl = false;
std::string opt_starting_collection;
std::string opt_starting_profile;
std::string opt_starting_scene;
bool log_verbose = false;
bool unfiltered_log = false;
// No option table points here; ResetCommandLineOptions clears it along with the others.
bool restart = false;

namespace {

const char *const helpText[] = {
    "--help, -h: Get list of available commands.\n\n",
    "--startstreaming: Automatically start streaming.\n",
    "--startrecording: Automatically start recording.\n",
    "--startreplaybuffer: Start replay buffer.\n\n",
    "--collection <string>: Use specific scene collection.\n",
    "--profile <string>: Use specific profile.\n",
    "--scene <string>: Start with specific scene.\n\n",
    "--studio-mode: Enable studio mode.\n",
    "--minimize-to-tray: Minimize to system tray.\n",
    "--portable, -p: Use portable mode.\n",
    "--multi, -m: Don't warn when launching multiple instances.\n\n",
    "--verbose: Make log more verbose.\n",
    "--always-on-top: Start in 'always on top' mode.\n\n",
    "--unfiltered_log: Make log unfiltered.\n\n",
    "--allow-opengl: Allow OpenGL on Windows.\n\n",
    "--version, -V: Get current version.\n",
};

// shortName may be null when an option has only a long form. longName may not, since Matches hands
// it to strcmp unchecked.
struct FlagOption {
    const char *longName;
    const char *shortName;
    bool *flag; // null: accepted without effect
};

const FlagOption flagOptions[] = {
    {"--portable", "-p", &portable_mode},
    {"--multi", "-m", nullptr},
    {"--verbose", nullptr, &log_verbose},
    {"--always-on-top", nullptr, &opt_always_on_top},
    {"--unfiltered_log", nullptr, &unfiltered_log},
    {"--startstreaming", nullptr, &opt_start_streaming},
    {"--startrecording", nullptr, &opt_start_recording},
    {"--startreplaybuffer", nullptr, &opt_start_replaybuffer},
};

const FlagOption lateFlagOptions[] = {
    {"--minimize-to-tray", nullptr, &opt_minimize_tray},
    {"--studio-mode", nullptr, &opt_studio_mode},
    {"--allow-opengl", nullptr, &opt_allow_opengl},
};

struct ValueOption {
    const char *name;
    std::string *value;
};

const ValueOption valueOptions[] = {
    {"--collection", &opt_starting_collection},
    {"--profile", &opt_starting_profile},
    {"--scene", &opt_starting_scene},
};

bool Matches(const char *arg, const char *longName, const char *shortName)
{
    return strcmp(arg, longName) == 0 || (shortName && strcmp(arg, shortName) == 0);
}

// Walks the half-open range from begin to end and stops at the first matching row. The result
// tells whether the argument was recognised, not whether a variable changed: "--multi" gives true
// with nothing set.
bool ApplyFlag(const char *arg, const FlagOption *begin, const FlagOption *end)
{
    for (const FlagOption *opt = begin; opt != end; ++opt) {
        if (Matches(arg, opt->longName, opt->shortName)) {
            if (opt->flag)
                *opt->flag = true;
            return true;
        }
    }
    return false;
}

} // namespace

bool ParseCommandLine(int argc, char *argv[], FILE *out)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];

        if (ApplyFlag(arg, std::begin(flagOptions), std::end(flagOptions)))
            continue;

        bool consumed = false;
        for (const ValueOption &opt : valueOptions) {
            // The next argument is taken as it stands, even when it looks like an option: "--scene
            // --verbose" sets the scene to "--verbose" and leaves log_verbose false. The ++i keeps
            // the loop from reading the value again as an option.
            if (strcmp(arg, opt.name) == 0) {
                // A value option in last place has nothing to take.
                if (i + 1 < argc)
                    *opt.value = argv[++i];
                consumed = true;
                break;
            }
        }
        if (consumed)
            continue;

        if (ApplyFlag(arg, std::begin(lateFlagOptions), std::end(lateFlagOptions)))
            continue;

        // Options before this one have already been applied; those after it are not read.
        if (Matches(arg, "--help", "-h")) {
            for (const char *piece : helpText)
                fputs(piece, out);
            fflush(out);
            return true;
        }
        if (Matches(arg, "--version", "-V")) {
            fprintf(out, "KIV Studio - %s\n", KIVFullVersionString().c_str());
            fflush(out);
            return true;
        }
        // Anything else is ignored without a message.
    }
    return false;
}

// The paths are relative, so the answer depends on the working folder at the time of the call.
// F_OK asks only for existence: an empty file or a folder of that name counts too. portable_mode
// itself is left to the caller.
bool PortableMarkerPresent()
{
    static const char *const markers[] = {"../portable_mode", "../kiv_portable_mode",
                                          "../portable_mode.txt", "../kiv_portable_mode.txt"};
    for (const char *marker : markers) {
        if (access(marker, F_OK) == 0)
            return true;
    }
    return false;
}

void ResetCommandLineOptions()
{
    portable_mode = opt_start_streaming = opt_start_recording = opt_start_replaybuffer = false;
    opt_minimize_tray = opt_studio_mode = opt_always_on_top = opt_allow_opengl = false;
    opt_starting_collection.clear();
    opt_starting_profile.clear();
    opt_starting_scene.clear();
    log_verbose = unfiltered_log = restart = false;
}

bool StartNewInstance(const QString &program, const QStringList &arguments)
{
    // True means only that the process was started; nothing here waits for it, and it can outlive
    // this one.
    return QProcess::startDetached(program, arguments);
}
