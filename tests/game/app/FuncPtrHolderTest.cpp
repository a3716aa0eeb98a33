// Functor holders: reference counts through make, reset, assign and
// release (run under ASan and LSan, so a functor freed too early or never
// freed fails the binary), the call through a holder, and the one-argument
// signature.
#include "game/app/FuncPtrHolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ferro::test {
namespace {

using VoidHolder = tollan::VoidCallHolder;
using IntHolder = tollan::FuncPtrHolder<1, void, tollan::type_list<int, tollan::null_type>>;

// Drives reference-counted functor holders through their life and checks two things: the count
// after each step and the calls that reached the target object. Recorder is that target; its
// methods append to a list, so the list shows which functor ran and how often. The cases sit in a
// table, and the loop at the end gives each one a recorder of its own. The holders are made from a
// pointer to that recorder, so it has to outlive them.
struct Recorder {
    std::vector<std::string> calls;
    void first() { calls.push_back("first"); }
    void second() { calls.push_back("second"); }
    void withValue(int value) { calls.push_back("value " + std::to_string(value)); }
};

// One table row: the name labels failures, and run holds both the steps and the checks.
struct Case {
    const char* name;
    std::function<void(Recorder&)> run;
};

TEST(Functors, ReferenceCountsAndCallsFollowTheHolders) {
    const Case cases[] = {
        {"made with count 1 and called",
         [](Recorder& r) {
             VoidHolder holder;
             holder.make(&r, &Recorder::first);
             EXPECT_EQ(holder.refCount(), 1);
             holder.call();
             EXPECT_EQ(r.calls, (std::vector<std::string>{"first"}));
         }},
        {"reset twice frees the first",
         [](Recorder& r) {
             VoidHolder holder, watcher;
             holder.make(&r, &Recorder::first);
             // Sharing the first functor lets its count be read after the holder has moved on to
             // another one.
             watcher.assign(holder);
             EXPECT_EQ(watcher.refCount(), 2);
             holder.reset(&r, &Recorder::second);
             EXPECT_EQ(watcher.refCount(), 1);  // the holder gave its reference up
             EXPECT_NE(holder.get(), watcher.get());
             watcher.release();  // the first goes here; LSan sees a leak otherwise
             // Replaces the second functor by a new one for the same method; the count of 1
             // belongs to the new one.
             holder.reset(&r, &Recorder::second);
             EXPECT_EQ(holder.refCount(), 1);
             holder.call();
             EXPECT_EQ(r.calls, (std::vector<std::string>{"second"}));
         }},
        {"assigned to itself stays alive",
         [](Recorder& r) {
             VoidHolder holder;
             holder.make(&r, &Recorder::first);
             VoidHolder& same = holder;
             // Both ways of assigning are tried, the method and the operator, and neither may
             // change the count.
             holder.assign(same);
             holder = same;
             EXPECT_EQ(holder.refCount(), 1);
             holder.call();  // ASan: use after free if the count dropped to 0
             EXPECT_EQ(r.calls, (std::vector<std::string>{"first"}));
         }},
        {"a temporary assigned to a dialog's holder then released",
         [](Recorder& r) {
             VoidHolder dialogHolder;
             {
                 VoidHolder temporary;
                 temporary.make(&r, &Recorder::second);
                 dialogHolder.assign(temporary);
                 EXPECT_EQ(temporary.refCount(), 2);
                 // Gives up only the temporary's reference: the count falls from 2 to 1 and the
                 // dialog's holder keeps the functor.
                 temporary.release();
                 EXPECT_TRUE(temporary.empty());
             }
             EXPECT_EQ(dialogHolder.refCount(), 1);
             dialogHolder.call();
             EXPECT_EQ(r.calls, (std::vector<std::string>{"second"}));
         }},
        {"copies share and the last one frees",
         [](Recorder& r) {
             // Made on the heap so that delete can end the original before the copy is called.
             auto* holder = new VoidHolder;
             holder->make(&r, &Recorder::first);
             VoidHolder copy(*holder);
             EXPECT_EQ(copy.refCount(), 2);
             delete holder;
             EXPECT_EQ(copy.refCount(), 1);
             copy.call();
             EXPECT_EQ(r.calls, (std::vector<std::string>{"first"}));
         }},
        {"an empty holder is not called",
         [](Recorder& r) {
             VoidHolder holder;
             // With no functor, call and release do nothing, and assigning from another empty
             // holder leaves this one empty with a count of 0.
             holder.call();
             holder.release();
             holder.assign(VoidHolder{});
             EXPECT_TRUE(holder.empty());
             EXPECT_EQ(holder.refCount(), 0);
             EXPECT_TRUE(r.calls.empty());
         }},
        {"one argument",
         [](Recorder& r) {
             IntHolder holder;
             holder.make(&r, &Recorder::withValue);
             IntHolder shared = holder;
             // The shared holder now has the only reference, and its call must still pass 42
             // through to the recorder.
             holder.release();
             shared.call(42);
             EXPECT_EQ(r.calls, (std::vector<std::string>{"value 42"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside run, so it is destroyed only after the holders local to the case.
        Recorder recorder;
        c.run(recorder);
    }
}

}  // namespace
}  // namespace ferro::test
