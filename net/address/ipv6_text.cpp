#include "net/address/ipv6_text.h"

namespace {

constexpr int kGroups = 8;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Four dotted decimal numbers of 0 to 255 from p to end, as inet_pton's
// AF_INET reads them: no leading zeros, nothing around them.
bool IsDottedQuad(const char* p, const char* end) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (p == end || *p++ != '.'))
            return false;
        if (p == end || !IsDigit(*p))
            return false;
        int value = 0, digits = 0;
        for (; p != end && IsDigit(*p) && digits <= 3; ++p, ++digits)
            value = value * 10 + (*p - '0');
        if (digits > 3 || value > 255 || (digits > 1 && p[-digits] == '0'))
            return false;
    }
    return p == end;
}

} // namespace

bool IsIPv6Text(const char* text, std::size_t length) {
    const char* p = text;
    const char* const end = text + length;
    int groups = 0;
    bool bElided = false;
    if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
        bElided = true;
        p += 2;
    }
    // A group, then a colon before the next one, or "::" once.
    while (p != end) {
        const char* const group = p;
        while (p != end && IsHexDigit(*p) && p - group < 5)
            ++p;
        if (p != end && *p == '.') {
            // A dotted IPv4 address ends the text and takes two groups.
            if (groups + 2 > kGroups || !IsDottedQuad(group, end))
                return false;
            groups += 2;
            p = end;
            break;
        }
        if (p == group || p - group > 4 || ++groups > kGroups)
            return false;
        if (p == end)
            break;
        if (*p != ':')
            return false;
        ++p;
        if (p != end && *p == ':') {
            if (bElided)
                return false;
            bElided = true;
            ++p;
        } else if (p == end) {
            return false; // a single colon at the end
        }
    }
    return bElided ? groups < kGroups : groups == kGroups;
}
