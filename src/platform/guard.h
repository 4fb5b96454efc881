// The one guard every reporting method runs its body in: nothing escapes it, and each failure is
// reported once under the method's qualified name ("TMutex::Acquire").
#pragma once

#include "platform/exception.h"

#include <exception>
#include <functional>
#include <string>
#include <utility>

using TReportFn = std::function<void(const std::string& where, const std::string& message)>;

namespace guard_detail {
// A failing reporter must not turn a handled error into a crash, so its own exceptions are dropped.
inline void Report(const char* where, const TReportFn& report, const std::string& message) noexcept
{
    if (!report)
        return;
    try {
        report(where ? std::string(where) : std::string(), message);
    } catch (...) {
    }
}
} // namespace guard_detail

// Runs body(). Returns true when it finished; false after reporting an Exception's Message(), a
// std::exception's what() or "Unknown Exception" for anything else.
template <class Body>
bool Guarded(const char* where, const TReportFn& report, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const Exception& e) {
        guard_detail::Report(where, report, e.Message());
    } catch (const std::exception& e) {
        guard_detail::Report(where, report, e.what());
    } catch (...) {
        guard_detail::Report(where, report, "Unknown Exception");
    }
    return false;
}
