/* Reads the name out of a signal or procedure declaration such as
 * "void source_create(ptr source)", and declares constant arrays of them. */
#pragma once

#include "callback/signal.h"

#include <cctype>
#include <string>

namespace kiv {

// The identifier just before the "(" (or the last identifier of a bare name);
// empty when the declaration holds none.
inline std::string decl_name(const char *decl)
{
    if (!decl)
        return std::string();
    std::string text(decl);
    const size_t paren = text.find('(');
    if (paren != std::string::npos)
        text.resize(paren);
    size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    size_t begin = end;
    while (begin > 0) {
        const unsigned char c = static_cast<unsigned char>(text[begin - 1]);
        if (!std::isalnum(c) && c != '_')
            break;
        --begin;
    }
    return text.substr(begin, end - begin);
}

// signal_handler_add_array for an array that, like its texts, stays as it is
// for the whole run (static storage): read once, found by its address.
bool signal_handler_add_constant_array(signal_handler_t *handler, const char *const *signal_decls);

} // namespace kiv
