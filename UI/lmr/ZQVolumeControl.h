#pragma once

#include "VolControl.h"

// The maker's volume strip: the level as a number from 0 to 100 and the meter
// drawn under the slider's groove.
class ZQVolumeControl : public VolControl {
    Q_OBJECT

public:
    ZQVolumeControl(kiv_source_t *source, bool showConfig = false, bool vertical = false);

protected:
    void showEvent(QShowEvent *event) override;

    friend class TestVolumeStrip;
};
