// How kvnpack's operations report: the error text, naming the file and field.
#pragma once

#include <string>

namespace kvnpack {

// Result of an operation: empty error on success.
struct Status {
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

}  // namespace kvnpack
