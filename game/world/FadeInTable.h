#pragma once
// The world's characters fading in: every character that came into view
// in the last 0.3 s, with the seconds it has faded. Each character keeps
// its own seconds and its place in the table (CClientCharBase::fadeIn), so
// an appear of a character already in view restarts its fade without a
// search, and the per-frame step walks a plain list. The order of the
// list is not meaningful. A character leaves the table before it is
// destroyed (the world's disappear and reset paths); main thread only.
#include <cstddef>
#include <vector>

class CClientCharBase;

class FadeInTable {
public:
    // Enters the character with 0 seconds, or sets it back to 0 when it
    // is fading already.
    void start(CClientCharBase* character);
    // Takes the character out; nothing when it is not fading in.
    void erase(CClientCharBase* character);
    // 1 while the character fades in, else 0.
    size_t count(const CClientCharBase* character) const;
    bool empty() const { return fading_.empty(); }
    size_t size() const { return fading_.size(); }
    // Every character leaves the table (its alpha stays as it is).
    void clear();
    const std::vector<CClientCharBase*>& characters() const { return fading_; }
    // Takes out the character at `place` by moving the last one there (a
    // walk that erases stays at `place`).
    void eraseAt(size_t place);

private:
    std::vector<CClientCharBase*> fading_;
};
