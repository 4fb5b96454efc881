// The framework's OnResize for a control whose toolkit class has none: calls onResize after each
// size change of the control, until this object or the control goes.
#pragma once

#include <functional>
#include <memory>

class TControl;

class TResizeWatch
{
public:
    TResizeWatch(TControl* control, std::function<void()> onResize);
    ~TResizeWatch();
    TResizeWatch(const TResizeWatch&) = delete;
    TResizeWatch& operator=(const TResizeWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
