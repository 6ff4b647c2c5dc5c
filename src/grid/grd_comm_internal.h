#pragma once
// What grdComm's source files share.
#include <exception>

namespace grdcomm {

// Runs one step whose failure the caller lets go.
template <typename Step>
void attempt(Step&& step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace grdcomm
