/*
 * Owns the message text that what() points into.
 */
#include "platform/exception.h"

#include <utility>

Exception::Exception(std::string message)
    : message_(std::move(message))
{
}

const char* Exception::what() const noexcept
{
    return message_.c_str();
}
