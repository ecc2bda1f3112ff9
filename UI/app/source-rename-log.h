#pragma once

// A source dialog renames its source with every character typed; those renames stay out of
// the log, and the dialog logs the whole rename once when it closes.
namespace renamelog {

// True while the current thread renames on a dialog's behalf.
inline bool &Quiet()
{
    static thread_local bool quiet = false;
    return quiet;
}

} // namespace renamelog
