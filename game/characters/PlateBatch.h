#pragma once
// A record that sets many fields of one character (an appear sets its name,
// guild, title, reputation and display in turn) refreshes the character's
// name plates once, with every field in place, rather than once per setter
// that touches them. While a batch of a character lives, that character's
// CClientCharBase::updateHeadText only notes that the plates are due; the
// batch's end refreshes them. Batches nest: the outermost batch of a
// character refreshes its plates. Main thread only.

class CClientCharBase;

namespace game {

class PlateBatch {
public:
    explicit PlateBatch(CClientCharBase* character);
    ~PlateBatch();
    PlateBatch(const PlateBatch&) = delete;
    PlateBatch& operator=(const PlateBatch&) = delete;

    // True, noting the refresh as due, when a batch of `character` is open.
    static bool defer(const CClientCharBase* character);

private:
    CClientCharBase* character_;
    PlateBatch* outer_;
    bool due_ = false;
};

}  // namespace game
