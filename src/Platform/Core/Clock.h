#pragma once
// The current time, injectable: tests move it by hand.

#include "Platform/Core/Date.h"

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override { return Date::now(); }
    static SystemClock& shared();
};
