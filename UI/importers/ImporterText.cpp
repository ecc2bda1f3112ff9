#include "ImporterText.h"

std::string ReplaceAll(const std::string &text, const std::string &search,
                       const std::string &replacement)
{
    if (search.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        out += ch;
        while (out.size() >= search.size() &&
               out.compare(out.size() - search.size(), search.size(), search) == 0) {
            out.resize(out.size() - search.size());
            out += replacement;
            if (replacement.find(search) != std::string::npos)
                break;
        }
    }
    return out;
}

std::string NormalizeLineEnds(const std::string &text)
{
    return ReplaceAll(text, "\r\n", "\n");
}

std::string TakeLine(std::string &rest)
{
    size_t end = rest.find('\n');
    if (end == std::string::npos)
        end = rest.find('\xff');
    if (end == std::string::npos)
        return std::string();
    std::string line = rest.substr(0, end);
    rest.erase(0, end + 1);
    return line;
}

bool StartsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string PathStem(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (slash != std::string::npos && dot != std::string::npos && dot > slash)
        return path.substr(start, dot - start);
    return path.substr(start);
}
