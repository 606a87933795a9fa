#include "tests/support/relay/link_conditions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

constexpr double kLongestDelayMs = 60000; // a minute: beyond that it is surely a typing error
constexpr double kLongestBurst = 1e6;
constexpr double kHighestRate = 1e10;
constexpr std::uint32_t kLongestQueue = 100000;

bool ParseReal(const std::string& text, double min, double max, double& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

bool ParseOne(const std::string& name, const std::string& value, LinkConditions& c) {
    if (name == "delay")
        return ParseReal(value, 0, kLongestDelayMs, c.delayMs);
    if (name == "jitter")
        return ParseReal(value, 0, kLongestDelayMs, c.jitterMs);
    if (name == "loss")
        return ParseReal(value, 0, 1, c.loss);
    if (name == "burst")
        return ParseReal(value, 0, 1, c.burstStart);
    if (name == "burst-length")
        return ParseReal(value, 1, kLongestBurst, c.burstLength);
    if (name == "burst-loss")
        return ParseReal(value, 0, 1, c.burstLoss);
    if (name == "duplicate")
        return ParseReal(value, 0, 1, c.duplicate);
    if (name == "rate")
        return ParseReal(value, 0, kHighestRate, c.bytesPerSecond);
    if (name == "pps")
        return ParseReal(value, 0, kHighestRate, c.datagramsPerSecond);
    if (name == "queue") {
        double queue = 0;
        if (!ParseReal(value, 1, kLongestQueue, queue) || queue != std::floor(queue))
            return false;
        c.queueLimit = std::uint32_t(queue);
        return true;
    }
    return false;
}

} // namespace

bool ParseLinkConditions(const std::string& text, LinkConditions& conditions, std::string& error) {
    LinkConditions parsed = conditions;
    std::istringstream words(text);
    for (std::string word; std::getline(words, word, ',');) {
        const auto equals = word.find('=');
        if (equals == std::string::npos ||
            !ParseOne(word.substr(0, equals), word.substr(equals + 1), parsed)) {
            error = "bad link condition \"" + word + "\"";
            return false;
        }
    }
    conditions = parsed;
    return true;
}

std::string LinkConditionsText(const LinkConditions& c) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "delay=%g,jitter=%g,loss=%g,burst=%g,burst-length=%g,burst-loss=%g,"
                  "duplicate=%g,rate=%g,pps=%g,queue=%u",
                  c.delayMs, c.jitterMs, c.loss, c.burstStart, c.burstLength, c.burstLoss,
                  c.duplicate, c.bytesPerSecond, c.datagramsPerSecond, unsigned(c.queueLimit));
    return text;
}
