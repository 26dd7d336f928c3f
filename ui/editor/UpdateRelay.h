#pragma once

#include "update/UpdateChecker.h"

#include <functional>

// Passes the update checker's notifications to the editor while it is registered.
class UpdateRelay : public fwc::upd::UpdateChecker::Listener
{
public:
    void updateStateChanged() override
    {
        if (onUpdate)
            onUpdate();
    }

    std::function<void()> onUpdate;
};
