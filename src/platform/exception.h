// The program's own exception class. Guarded methods raise failures as Exception("fixed text");
// the guard reports Message() under the method's qualified name.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception
{
public:
    explicit Exception(std::string message);

    const std::string& Message() const { return message_; }
    const char* what() const noexcept override;

private:
    std::string message_;
};
