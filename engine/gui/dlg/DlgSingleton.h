#pragma once
// Dialogs with at most one instance. The instances live in one registry
// vector indexed by a slot number that each class takes during static
// initialisation, so slot numbers are dense and stable for the run.
//
// A singleton class derives from CDlgSingleton and names itself once with
// DLG_SINGLETON(Class) inside its declaration, which gives it the accessor
// family GetInstance, IsCreated, IsShow, Hide and Destroy on its own slot.
#include <cstdint>
#include <vector>

#include "engine/gui/dlg/DlgBase.h"

namespace vexel::engine {

class CDlgSingleton : public CDlgBase {
public:
    CDlgSingleton() = default;
    // Clears the registry entry of its slot.
    ~CDlgSingleton() override;

    // Appends an empty entry to the registry and stores its index in *slot;
    // returns slot.
    static int32_t* allocSlot(int32_t* slot);
    // Created on first use, destroyed at exit (never a global another
    // file's initialiser could read before it exists).
    static std::vector<CDlgBase*>& registry();

    // The accessor family, by slot.
    template <class T>
    static T* instanceAt(int32_t slot);
    static bool isCreatedAt(int32_t slot);
    static bool isShownAt(int32_t slot);
    static void hideAt(int32_t slot);
    static void destroyAt(int32_t slot);

    // Screen changes: hideAll hides every existing, non-exempt singleton
    // whose root is shown (without notification) and sets its bit, slot i
    // in byte i / 8, bit i % 8 (lowest first). `bits`, when given, becomes
    // hideBitBytes() bytes, all clear, before that. restoreAll shows every
    // existing singleton whose bit is set (reading only the bytes given)
    // and then clears the bits.
    static void hideAll(std::vector<uint8_t>* bits);
    static void restoreAll(std::vector<uint8_t>& bits);
    // ceil(slots / 8).
    static size_t hideBitBytes();

    int32_t _nSlot = -1;
    // CDlgSingleton hiding of everything leaves such dialogs shown.
    bool _bExemptFromHideAll = false;

protected:
    static CDlgBase* entryAt(int32_t slot);
    static void store(int32_t slot, CDlgSingleton* dialog);
};

template <class T>
T* CDlgSingleton::instanceAt(int32_t slot) {
    if (CDlgBase* existing = entryAt(slot)) return static_cast<T*>(existing);
    T* made = new T;
    store(slot, made);
    // Loads the dialog's layout hidden.
    made->Create(false, false);
    return static_cast<T*>(entryAt(slot));
}

}  // namespace vexel::engine

// The accessor family of a singleton class. The slot is taken while the
// library loads; a class used by another file's initialiser before that
// takes it then, once.
#define DLG_SINGLETON(Class)                                                                              \
public:                                                                                                   \
    static Class* GetInstance() { return ::vexel::engine::CDlgSingleton::instanceAt<Class>(dlgSlot()); } \
    static bool IsCreated() { return ::vexel::engine::CDlgSingleton::isCreatedAt(dlgSlot()); }          \
    static bool IsShow() { return ::vexel::engine::CDlgSingleton::isShownAt(dlgSlot()); }               \
    static void Hide() { ::vexel::engine::CDlgSingleton::hideAt(dlgSlot()); }                           \
    static void Destroy() { ::vexel::engine::CDlgSingleton::destroyAt(dlgSlot()); }                     \
    static int32_t dlgSlot() {                                                                            \
        if (s_dlgSlot < 0) ::vexel::engine::CDlgSingleton::allocSlot(&s_dlgSlot);                        \
        return s_dlgSlot;                                                                                 \
    }                                                                                                     \
                                                                                                          \
private:                                                                                                  \
    static inline int32_t s_dlgSlot = -1;                                                                 \
    static inline const bool s_dlgSlotTaken = (dlgSlot(), true);                                          \
                                                                                                          \
public:
