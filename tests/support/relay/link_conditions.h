#pragma once

// How one direction of the relay's link misbehaves, and its text form
// "delay=20,jitter=5,loss=0.01": the same words on the relay's command line
// and in tests.

#include <cstdint>
#include <string>

struct LinkConditions {
    double delayMs = 0;
    // Each datagram's delay is drawn evenly from delay ± jitter (never below
    // 0), so datagrams close together may pass one another.
    double jitterMs = 0;
    double loss = 0; // of each datagram, outside bursts
    // Bursts of loss, as a two-state (Gilbert-Elliott) link: before each
    // datagram a burst begins with probability burstStart, and one under way
    // ends with probability 1 / burstLength; within it each datagram is lost
    // with probability burstLoss.
    double burstStart = 0;
    double burstLength = 1; // mean datagrams a burst lasts
    double burstLoss = 1;
    double duplicate = 0; // of each datagram that goes through: a second copy
    // The rate limit: each datagram holds the link for its bytes at this
    // rate or for one datagram's share of this many a second, the longer of
    // the two; 0 is no limit. Datagrams wait for the link in a queue of at
    // most queueLimit (the one being sent counted); more are dropped.
    double bytesPerSecond = 0;
    double datagramsPerSecond = 0;
    std::uint32_t queueLimit = 64;

    bool RateLimited() const { return bytesPerSecond > 0 || datagramsPerSecond > 0; }
};

// Sets the conditions that text names and leaves the others: "delay=20,loss=0.01".
// Names: delay, jitter (ms), loss, burst, burst-length, burst-loss,
// duplicate, rate (bytes/s), pps (datagrams/s), queue. false with error
// saying what was wrong.
bool ParseLinkConditions(const std::string& text, LinkConditions& conditions, std::string& error);

// All of them in that form, for the relay's first lines and for logs.
std::string LinkConditionsText(const LinkConditions& conditions);
