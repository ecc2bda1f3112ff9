// Placing a copied source into a scene, as a further item of the same
// source or as a duplicate under a free name.
#pragma once

#include <QString>

#include <kiv.h>

namespace sourcepaste {

// `name`, else "<name> N" with the first N from 2 that no source has.
QString FreeDuplicateName(const char *name);

// Adds the source called `name` (or a duplicate of it) to the scene as the
// top item, visible or hidden; nothing when no such source exists.
void Paste(kiv_scene_t *scene, const char *name, bool visible, bool duplicate);

} // namespace sourcepaste
