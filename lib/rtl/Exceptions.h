// Exceptions of the run-time library. Every failure that a user may be shown
// derives from Exception and carries its message as ANSI text.
#pragma once
#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A text that is not a number (StrToInt).
class EConvertError : public Exception {
    using Exception::Exception;
};

// A file or directory operation that the system refused; ErrorCode is the system's code.
class EInOutError : public Exception {
public:
    EInOutError(std::string message, unsigned long errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
    unsigned long ErrorCode() const { return errorCode_; }

private:
    unsigned long errorCode_;
};

class EStreamError : public Exception {
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};
// A file longer than its reader takes: refused before any of it is read.
class EFileTooLarge : public EReadError {
    using EReadError::EReadError;
};

// Index outside a list.
class EListError : public Exception {
    using Exception::Exception;
};

// The text of a system error code, as the system words it (no trailing line break).
std::string SysErrorMessage(unsigned long errorCode);

}  // namespace rtl
