/*
 * Returns a description of the first rule a proposed object name breaks (empty, a leading space,
 * too long, a control character, or one of . ! ` [), or nullopt when the name is acceptable.
 */
#include "jet/names.h"

namespace jet {

std::optional<std::string> objectNameProblem(std::u16string_view name)
{
    if (name.empty())
        return "empty name";
    if (name.front() == u' ')
        return "starts with a space";
    if (name.size() > kMaxObjectNameLength)
        return "more than 64 characters";
    for (const char16_t c : name) {
        if (c < 0x20 || c == 0x7F)
            return "contains a control character";
        if (c == u'.' || c == u'!' || c == u'`' || c == u'[')
            return std::string("contains '") + static_cast<char>(c) + "'";
    }
    return std::nullopt;
}

} // namespace jet
