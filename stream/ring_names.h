#pragma once

// The names this process's rings go by. Any process of the session may open
// the rings by their fixed names, so only one filter process at a time can
// own them: the first one with a live filter claims them, and a filter in
// another process meanwhile takes names of its own (the fixed name and its
// process id), so that two players never read or empty each other's rings.
// The claim is a named object that this process holds while any of its
// filters lives; the system closes it when the process ends, even by a
// crash, and the next filter process then claims the fixed names. Objects of
// another form under the fixed names (see fixed_ring_form.h), which some
// other program made, make the claimant take names of its own as well.

#include <cstddef>

#include "net/protocol/stream_kind.h"

// Which names the rings go by, and why.
enum class RingNameKind {
    Fixed,      // the fixed names
    OwnClaimed, // names of this process: another process's filter has the fixed ones
    OwnForeign, // names of this process: the fixed ones hold objects of another form
};

class CRingNames {
  public:
    CRingNames(); // claims the fixed names, if they are free
    ~CRingNames();
    CRingNames(const CRingNames&) = delete;
    CRingNames& operator=(const CRingNames&) = delete;

    RingNameKind Kind() const { return m_kind; }
    bool Fixed() const { return m_kind == RingNameKind::Fixed; }
    const char* Of(StreamKind kind) const { return m_szNames[KindIndex(kind)]; }
    const char* Video() const { return Of(StreamKind::Video); }
    const char* Audio() const { return Of(StreamKind::Audio); }

  private:
    RingNameKind m_kind = RingNameKind::OwnClaimed;
    char m_szNames[kStreamKinds][64] = {};
};
