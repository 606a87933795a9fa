#pragma once

// What the targets that reassemble frames share: the two rings, real named
// objects made once per process under names of the process and the target,
// and a sink that drops the debug lines and boxes, which would flood the
// fuzzer's output.

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "diag/user_output.h"
#include "fuzz/fuzz_check.h"
#include "queue/shared_ring.h"

class CQuietSink final : public diag::IUserOutputSink {
  public:
    void DebugLine(const char*) override {}
    void ShowMessage(const wchar_t*) override {}
};

struct FuzzRings {
    static constexpr std::uint32_t kDataSize = 1 << 20;

    explicit FuzzRings(const char* target) {
        char name[64];
        std::snprintf(name, sizeof name, "lux5fuzz.%d.%s.video", int(getpid()), target);
        Require(video.Create(name, kDataSize) == 0, "video ring created");
        std::snprintf(name, sizeof name, "lux5fuzz.%d.%s.audio", int(getpid()), target);
        Require(audio.Create(name, kDataSize) == 0, "audio ring created");
    }
    // Takes out whatever the rings hold, so that a put never waits for room.
    void Drain() {
        for (CSharedRing* ring : {&video, &audio})
            while (ring->Count() > 0)
                ring->Get(buffer, sizeof buffer);
    }

    CSharedRing video;
    CSharedRing audio;
    std::uint8_t buffer[65536];
};
