// Like as Jet matches it.
#include "rules/expression.h"

#include <jet/unicode.h>

namespace jet::expr {

namespace {

// Like with Jet's wildcards: * any run, ? one character, # one digit, [set], [!set], a-z ranges.
bool likeMatch(std::u16string_view s, std::u16string_view p)
{
    // A backtracking matcher that remembers only the latest '*': starP is its index in the pattern
    // (npos until one is seen) and starS the text position where it currently stops.
    std::size_t si = 0, pi = 0;
    std::size_t starP = std::u16string_view::npos, starS = 0;
    while (si < s.size()) {
        bool advanced = false;
        if (pi < p.size()) {
            const char16_t pc = p[pi];
            if (pc == u'*') {
                // A '*' first matches nothing; on a later mismatch the code at the loop's end
                // makes it swallow one more character.
                starP = pi++;
                starS = si;
                continue;
            }
            if (pc == u'?') {
                ++pi;
                ++si;
                advanced = true;
            } else if (pc == u'#') {
                if (s[si] >= u'0' && s[si] <= u'9') {
                    ++pi;
                    ++si;
                    advanced = true;
                }
            } else if (pc == u'[') {
                const std::size_t close = p.find(u']', pi + 1);
                if (close == std::u16string_view::npos)
                    throw ExprError("Like pattern with '[' and no ']'");
                std::u16string_view set = p.substr(pi + 1, close - pi - 1);
                bool negate = false;
                if (!set.empty() && set[0] == u'!') {
                    negate = true;
                    set.remove_prefix(1);
                }
                bool in = false;
                for (std::size_t k = 0; k < set.size(); ++k) {
                    // A range needs a character on both sides of '-', so in "a-" the '-' stands
                    // for itself.
                    if (k + 2 < set.size() && set[k + 1] == u'-') {
                        in = in || (s[si] >= set[k] && s[si] <= set[k + 2]);
                        k += 2;
                    } else {
                        in = in || s[si] == set[k];
                    }
                }
                if (in != negate) {
                    pi = close + 1;
                    ++si;
                    advanced = true;
                }
            } else if (pc == s[si]) {
                ++pi;
                ++si;
                advanced = true;
            }
        }
        if (advanced)
            continue;
        if (starP == std::u16string_view::npos)
            return false;
        // Retry just after the '*', with it covering one more text character. For "a*c" against
        // "abbc", 'c' fails at each 'b' and matches on the third try.
        pi = starP + 1;
        si = ++starS;
    }
    // The text is used up, so only trailing stars may remain: "ab**" matches "ab", and an empty
    // text matches "*".
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

} // namespace

bool like(std::u16string_view text, std::u16string_view pattern)
{
    // Case is ignored by running both sides through foldCase before matching.
    return likeMatch(foldCase(text), foldCase(pattern));
}

} // namespace jet::expr
