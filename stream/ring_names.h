#pragma once

// The names this process's rings go by. Any process of the session may open
// the rings by their fixed names, so only one filter process at a time can
// own them: the first one with a live filter claims them, and a filter in
// another process meanwhile takes names of its own (the fixed name and its
// process id), so that two players never read or empty each other's rings.
// The claim is a named object that this process holds while any of its
// filters lives; the system closes it when the process ends, even by a
// crash, and the next filter process then claims the fixed names.

#include <cstddef>

class CRingNames {
  public:
    CRingNames(); // claims the fixed names, if they are free
    ~CRingNames();
    CRingNames(const CRingNames&) = delete;
    CRingNames& operator=(const CRingNames&) = delete;

    bool Fixed() const { return m_bFixed; }
    const char* Video() const { return m_szVideo; }
    const char* Audio() const { return m_szAudio; }

  private:
    bool m_bFixed = false;
    char m_szVideo[64] = {};
    char m_szAudio[64] = {};
};
