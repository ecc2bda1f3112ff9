// The main window's side of the front-end interface.
#include "KIVBasic.h"

#include "KIVStudioAPI.h"

void KIVBasic::FireFrontendEvent(int event)
{
    if (api)
        api->kiv_frontend_on_event(static_cast<kiv_frontend_event>(event));
}

void KIVBasic::SetCurrentScene(KIVSource scene, bool force)
{
    SetCurrentScene(scene.Get(), force);
}

void KIVBasic::SaveFrontendModules(kiv_data_t *collection)
{
    if (!api)
        return;
    KIVData modules = kiv_data_create();
    api->kiv_frontend_on_save(modules);
    kiv_data_set_obj(collection, "modules", modules);
}

void KIVBasic::LoadFrontendModules(kiv_data_t *collection, bool preload)
{
    if (!api)
        return;
    // A file without the object hands none to the callbacks.
    KIVData modules = kiv_data_get_obj(collection, "modules");
    if (preload)
        api->kiv_frontend_on_preload(modules);
    else
        api->kiv_frontend_on_load(modules);
}
