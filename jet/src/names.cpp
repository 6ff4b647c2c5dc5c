/*
 * Checks an object name and returns a message for the first rule it breaks, or nothing when the
 * name passes; length is counted in UTF-16 units.
 */
#include "jet/names.h"

namespace jet {

std::optional<std::string> objectNameProblem(std::u16string_view name)
{
    if (name.empty())
        return "nome vuoto";
    // Only a leading space is refused, so trailing spaces pass.
    if (name.front() == u' ')
        return "inizia con uno spazio";
    if (name.size() > kMaxObjectNameLength)
        return "più di 64 caratteri";
    for (const char16_t c : name) {
        if (c < 0x20 || c == 0x7F)
            return "contiene un carattere di controllo";
        if (c == u'.' || c == u'!' || c == u'`' || c == u'[')
            return std::string("contiene '") + static_cast<char>(c) + "'";
    }
    return std::nullopt;
}

} // namespace jet
