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
