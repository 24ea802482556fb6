#pragma once

#include "ui/views/MadeViewBase.h"

namespace sw
{
// The ring picture of the made sound, the endless loop (stand-in, see MadeViewBase).
class MadeRingView : public MadeViewBase
{
public:
    using MadeViewBase::MadeViewBase;
};
} // namespace sw
