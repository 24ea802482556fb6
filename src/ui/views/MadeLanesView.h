#pragma once

#include "ui/views/MadeViewBase.h"

namespace sw
{
// The flat picture of the made sound: one lane per band (stand-in, see MadeViewBase).
class MadeLanesView : public MadeViewBase
{
public:
    using MadeViewBase::MadeViewBase;
};
} // namespace sw
