/*
 * Tests reference-counted functors that bind an object to one of its member functions. A call goes
 * through the IFuncPtr interface of the matching argument list and ends in the Dialog method; the
 * functor keeps only a pointer to the dialog, which must outlive it. A new functor starts with one
 * reference owned by its creator, and the last release destroys it.
 */
#include "kernel/util/Functor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Widget {
    std::string name;
};

struct Dialog {
    int oks = 0;
    const Widget* clicked = nullptr;
    int sum = 0;
    void onOk() { ++oks; }
    void onClick(Widget* widget) { clicked = widget; }
    void onAdd(int a, int b) { sum += a + b; }
};

using NoArgs = tollan::FuncPtrHelper<0, void, tollan::null_type>;
using OneWidget = tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>;
using TwoInts = tollan::FuncPtrHelper<2, void, tollan::type_list<int, tollan::type_list<int, tollan::null_type>>>;

// A functor that reports its destruction.
struct Watched : NoArgs::IFuncPtr {
    // The flag lies outside the functor, so it can still be read after the functor has destroyed
    // itself.
    explicit Watched(bool* gone) : gone_(gone) {}
    ~Watched() override { *gone_ = true; }
    void invoke() override {}
    bool* gone_;
};

TEST(Functor, InvokesTheBoundMember) {
    Dialog dialog;
    NoArgs::IFuncPtr* ok = new NoArgs::VoidFuncPtr<Dialog>(&dialog, &Dialog::onOk);
    ok->invoke();
    ok->invoke();
    EXPECT_EQ(dialog.oks, 2);
    ok->release();

    Widget button{"buy"};
    OneWidget::IFuncPtr* click = new OneWidget::VoidFuncPtr<Dialog>(&dialog, &Dialog::onClick);
    click->invoke(&button);
    EXPECT_EQ(dialog.clicked, &button);
    click->release();

    TwoInts::IFuncPtr* add = new TwoInts::VoidFuncPtr<Dialog>(&dialog, &Dialog::onAdd);
    add->invoke(2, 3);
    // The calls add 5 and then 9, which makes 14.
    add->invoke(10, -1);
    EXPECT_EQ(dialog.sum, 14);
    add->release();
}

TEST(Functor, LastReleaseDestroys) {
    bool gone = false;
    auto* functor = new Watched(&gone);
    EXPECT_EQ(functor->refCount(), 1);
    functor->retain();
    EXPECT_EQ(functor->refCount(), 2);
    functor->release();
    EXPECT_FALSE(gone);
    EXPECT_EQ(functor->refCount(), 1);
    // The last reference is dropped through the common base, and the derived destructor must still
    // run.
    tollan::IFuncPtrBase* base = functor;
    base->release();
    EXPECT_TRUE(gone);
}

}  // namespace
