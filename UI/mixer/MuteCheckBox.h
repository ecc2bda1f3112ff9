#pragma once

#include <QCheckBox>

// Mute box of a volume strip; checked means muted. Its own type so that the
// style sheet can give it the mute images.
class MuteCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
};
