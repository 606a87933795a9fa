#pragma once

// Whether a text is an IPv6 address as inet_pton (AF_INET6) reads one: the
// same rules in both builds, without the socket library, which the portable
// core does not link.

#include <cstddef>

// The length characters at text are eight groups of one to four hex digits,
// separated by colons, the last two groups possibly written as a dotted IPv4
// address of four decimal numbers from 0 to 255 without leading zeros; one
// "::" may stand for one or more groups of zeros. Nothing else: no white
// space, no zone, no brackets.
bool IsIPv6Text(const char* text, std::size_t length);
