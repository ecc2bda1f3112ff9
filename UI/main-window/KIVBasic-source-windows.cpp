// Main window: the windows that work on one source (filters, generic
// properties, interaction) and the add-source dialog.
#include "KIVBasic.h"

#include "KIVBasicFilters.h"
#include "KIVBasicInteraction.h"
#include "KIVBasicProperties.h"
#include "KIVBasicSourceSelect.h"
#include "SourceTreeModel.h"

#include <cstring>

namespace {

// Keeps one window per slot: a second request closes the first window and opens another for the
// new source. The slot is taken by reference, so the member pointer itself is updated.
template <typename Window> void OpenOneWindow(QPointer<Window> &slot, KIVBasic *main,
                                              kiv_source_t *source)
{
    if (slot)
        slot->close();
    slot = new Window(main, source);
    // Closing deletes the window, and the QPointer then turns null by itself. Without this, a
    // closed window would stay in memory and keep its slot filled.
    slot->setAttribute(Qt::WA_DeleteOnClose, true);
    slot->Init();
}

} // namespace

void KIVBasic::CreateFiltersWindow(kiv_source_t *source)
{
    if (source)
        OpenOneWindow(filters, this, source);
}

void KIVBasic::CreateInteractionWindow(kiv_source_t *source)
{
    if (source)
        OpenOneWindow(interaction, this, source);
}

void KIVBasic::CreateBasicPropertiesWindow(kiv_source_t *source)
{
    if (source)
        OpenOneWindow(basicProperties, this, source);
}

void KIVBasic::on_actionInteract_triggered()
{
    KIVSceneItem item = GetCurrentSceneItem();
    if (item)
        CreateInteractionWindow(kiv_sceneitem_get_source(item));
}

void KIVBasic::OpenFilters()
{
    KIVSceneItem item = GetCurrentSceneItem();
    if (item)
        CreateFiltersWindow(kiv_sceneitem_get_source(item));
}

void KIVBasic::OpenSceneFilters()
{
    KIVScene scene = GetCurrentScene();
    if (scene)
        CreateFiltersWindow(kiv_scene_get_source(scene));
}

void KIVBasic::RunAddSourceDialog(const char *id)
{
    if (!id || !*id)
        return;
    KIVBasicSourceSelect dialog(this, id);
    dialog.exec();
    // Properties open after the dialog is done, and only if it left a source behind; a new group
    // gets no properties window.
    if (dialog.createdSource && std::strcmp(id, "group") != 0)
        CreatePropertiesWindow(dialog.createdSource);
}
