/*
 * Looks a source up by name and adds either that source or a fresh duplicate to a scene. Paste
 * picks the path, FreeDuplicateName supplies the duplicate's name and Place does the insertion
 * inside the graphics context.
 */
#include "source-paste.h"

#include "KIVBasic.h"
#include "kiv-holders.hpp"

namespace sourcepaste {

namespace {

bool NameTaken(const QString &name)
{
    KIVSource existing = kiv_get_source_by_name(name.toUtf8().constData());
    return existing != nullptr;
}

void Place(kiv_scene_t *scene, kiv_source_t *source, bool visible)
{
    KIVBasic::MicrophoneItem placed{source, visible};
    kiv_enter_graphics();
    kiv_scene_atomic_update(scene, KIVBasic::AddMicrophoneItem, &placed);
    kiv_leave_graphics();
}

} // namespace

QString FreeDuplicateName(const char *name)
{
    QString candidate = QString::fromUtf8(name);
    // The number is joined to the original name, not to the last candidate: with "Mic" and "Mic 2"
    // taken, the result is "Mic 3".
    for (int i = 2; NameTaken(candidate); i++)
        candidate = QStringLiteral("%1 %2").arg(QString::fromUtf8(name)).arg(i);
    return candidate;
}

void Paste(kiv_scene_t *scene, const char *name, bool visible, bool duplicate)
{
    if (!scene || !name)
        return;
    KIVSource source = kiv_get_source_by_name(name);
    if (!source)
        return;
    if (!duplicate) {
        Place(scene, source, visible);
        return;
    }
    const QString copyName = FreeDuplicateName(name);
    KIVSource copy = kiv_source_duplicate(source, copyName.toUtf8().constData(), false);
    // A failed duplication leaves the scene as it was.
    if (copy)
        Place(scene, copy, visible);
}

} // namespace sourcepaste
