// The growable arrays.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "impl.h"
#include "librarySource.h"

using kelvane::test::librarySource;
using namespace mp4lib::impl;

namespace {

// Runs fn and hands back the PlatformException it threw, or null when it threw nothing. The
// exception arrives as a raw pointer, so whoever catches it must free it; the unique_ptr passes
// that duty to the caller.
std::unique_ptr<PlatformException> raised(const std::function<void()>& fn) {
    try {
        fn();
    } catch (Exception* x) {
        auto* p = dynamic_cast<PlatformException*>(x);
        EXPECT_NE(p, nullptr) << x->msg();
        // An exception of another class has already failed the test above. It is freed here
        // because p is null and the returned pointer would not own it.
        if (!p) delete x;
        return std::unique_ptr<PlatformException>(p);
    }
    return nullptr;
}

// Copies the elements out, widened to uint32_t, so arrays of narrower integers can be compared
// with the same kind of expected vector.
template <typename A>
std::vector<uint32_t> contents(A& a) {
    std::vector<uint32_t> v;
    for (MP4ArrayIndex i = 0; i < a.Size(); i++) v.push_back(a[i]);
    return v;
}

}  // namespace

TEST(Array, IndexChecksAndMessages) {
    MP4Integer32Array a;
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_FALSE(a.ValidIndex(0));
    // Insert accepts an index equal to the size, which appends, so on an empty array 1 is the
    // first index it refuses. Its message carries no numbers, unlike the other two.
    struct Case {
        const char* function;
        const char* message;
        std::function<void()> call;
    } empty[] = {
        {"operator[]", "illegal array index: 0 of 0", [&] { (void)a[0]; }},
        {"Delete", "illegal array index: 0 of 0", [&] { a.Delete(0); }},
        {"Insert", "illegal array index", [&] { a.Insert(1, 1); }},
    };
    for (const Case& c : empty) {
        auto x = raised(c.call);
        // ASSERT rather than EXPECT: x is dereferenced next and is null if the call did not throw.
        ASSERT_TRUE(x) << c.message;
        EXPECT_EQ(x->message, c.message);
        EXPECT_EQ(x->function, c.function);
        EXPECT_EQ(x->errno_, ERANGE);
        EXPECT_EQ(librarySource(x->file), "src/mp4array.h");
    }
    a.Insert(10, 0);
    a.Add(20);
    a.Add(30);
    // With three elements, 3 is already out of range for Delete, while Insert would still take it
    // as an append and refuses only from 4 on. UINT32_MAX shows that the index is printed
    // unsigned.
    Case full[] = {
        {"operator[]", "illegal array index: 5 of 3", [&] { a[5] = 1; }},
        {"operator[]", "illegal array index: 4294967295 of 3", [&] { (void)a[UINT32_MAX]; }},
        {"Delete", "illegal array index: 3 of 3", [&] { a.Delete(3); }},
        {"Insert", "illegal array index", [&] { a.Insert(9, 4); }},
    };
    for (const Case& c : full) {
        auto x = raised(c.call);
        ASSERT_TRUE(x) << c.message;
        EXPECT_EQ(x->message, c.message);
        EXPECT_EQ(x->function, c.function);
    }
    // Goes through the const operator[], which has to make the same range check as the non-const
    // one.
    const MP4Integer32Array& ca = a;
    EXPECT_EQ(ca[2], 30u);
    auto x = raised([&] { (void)ca[3]; });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "illegal array index: 3 of 3");
    EXPECT_EQ(contents(a), (std::vector<uint32_t>{10, 20, 30}));  // failures changed nothing
}

TEST(Array, GrowthByDoubling) {
    MP4Integer8Array a;
    // Capacity after each Add: the first allocates 2, then a full array doubles, at the third
    // element (2 to 4), the fifth (4 to 8) and the ninth (8 to 16).
    const MP4ArrayIndex expected[] = {2, 2, 4, 4, 8, 8, 8, 8, 16};
    for (MP4ArrayIndex i = 0; i < 9; i++) {
        a.Add(static_cast<uint8_t>(i));
        EXPECT_EQ(a.Capacity(), expected[i]) << "after " << i + 1;
    }
    // Deleting never shrinks the storage.
    while (a.Size()) a.Delete(a.Size() - 1);
    EXPECT_EQ(a.Capacity(), 16u);

    MP4Integer64Array b;
    // Resize allocates exactly the count asked for, so the array is full at 3 and the next Add
    // doubles it to 6.
    b.Resize(3);
    EXPECT_EQ(b.Size(), 3u);
    EXPECT_EQ(b.Capacity(), 3u);
    b.Add(7);
    EXPECT_EQ(b.Capacity(), 6u);
    EXPECT_EQ(b[3], 7u);
    // Resize(0) gives up the storage as well. Doubling a capacity of 0 would stay at 0, so the
    // next Add has to start again at 2.
    b.Resize(0);
    EXPECT_EQ(b.Capacity(), 0u);
    b.Add(9);
    EXPECT_EQ(b.Capacity(), 2u);
    EXPECT_EQ(b.Size(), 1u);
}

TEST(Array, InsertDeleteAndResizeKeepOrder) {
    struct Case {
        const char* what;
        std::function<void(MP4Integer16Array&)> change;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"insert at 0", [](MP4Integer16Array& a) { a.Insert(9, 0); }, {9, 1, 2}},
        {"insert at end", [](MP4Integer16Array& a) { a.Insert(9, 2); }, {1, 2, 9}},
        {"insert in the middle", [](MP4Integer16Array& a) { a.Insert(9, 1); }, {1, 9, 2}},
        {"delete first", [](MP4Integer16Array& a) { a.Delete(0); }, {2}},
        {"delete last", [](MP4Integer16Array& a) { a.Delete(1); }, {1}},
        {"assign", [](MP4Integer16Array& a) { a[1] = 5; }, {1, 5}},
        {"grow",
         [](MP4Integer16Array& a) {
             a.Resize(5);
             // The new elements get their values here, so the expected result does not depend on
             // what Resize leaves in them.
             a[2] = a[3] = a[4] = 0;
         },
         {1, 2, 0, 0, 0}},
        {"shrink", [](MP4Integer16Array& a) { a.Resize(1); }, {1}},
    };
    // Every case starts from a fresh array holding 1, 2.
    for (const Case& c : cases) {
        MP4Integer16Array a;
        a.Add(1);
        a.Add(2);
        c.change(a);
        EXPECT_EQ(contents(a), c.expected) << c.what;
    }

    MP4Float32Array f;
    // Inserting at the front reverses the order, so f[0] is 99 and f[99] is 0.
    for (int i = 0; i < 100; i++) f.Insert(static_cast<float>(i), 0);
    for (int i = 0; i < 100; i++) ASSERT_EQ(f[i], static_cast<float>(99 - i));
    // Each deletion moves the rest down by one, so stepping the index skips one survivor:
    // Delete(0) removes 99, then Delete(1) on 98, 97, 96 removes 97. What stays is 98, 96 and so
    // on down to 0.
    for (int i = 0; i < 50; i++) f.Delete(static_cast<MP4ArrayIndex>(i));  // every second one
    ASSERT_EQ(f.Size(), 50u);
    for (int i = 0; i < 50; i++) ASSERT_EQ(f[i], static_cast<float>(98 - 2 * i));
}

// Pointer members work with a forward-declared element class and leave the
// pointed-to objects alone.
namespace mp4lib {
namespace impl {
class ArrayTestElement;
// Expanded while the class is still incomplete, so the array code may not need the element's size
// or destructor.
MP4ARRAY_DECL(ArrayTestElement, ArrayTestElement*)
class ArrayTestElement {
public:
    // Counts living objects through the caller's counter, which must outlive each element.
    explicit ArrayTestElement(int* alive) : alive_(alive) { ++*alive_; }
    ~ArrayTestElement() { --*alive_; }

private:
    int* alive_;
};
}  // namespace impl
}  // namespace mp4lib

TEST(Array, PointerMembersDoNotOwnTheirElements) {
    int alive = 0;
    // Declared outside the inner block so the elements outlive the array; the count checked after
    // the block would drop if the array's destructor deleted them.
    std::vector<std::unique_ptr<ArrayTestElement>> owners;
    {
        ArrayTestElementArray tracks;
        for (int i = 0; i < 5; i++) {
            owners.emplace_back(new ArrayTestElement(&alive));
            tracks.Add(owners.back().get());
        }
        // Leaves elements 1 to 4, and Resize(2) then keeps 1 and 2, so tracks[1] is owners[2].
        tracks.Delete(0);
        tracks.Resize(2);
        EXPECT_EQ(tracks[1], owners[2].get());
        EXPECT_EQ(alive, 5);
    }
    EXPECT_EQ(alive, 5);

    MP4StringArray strings;
    strings.Add(MP4Stralloc("a"));
    strings.Add(nullptr);
    strings.Insert(MP4Stralloc("b"), 1);
    EXPECT_STREQ(strings[0], "a");
    EXPECT_STREQ(strings[1], "b");
    EXPECT_EQ(strings[2], nullptr);
    // The array does not free its strings, so the test does it before the array goes away.
    for (MP4ArrayIndex i = 0; i < strings.Size(); i++) MP4Free(strings[i]);

    // The other pointer members exist as classes of their own.
    MP4AtomArray atoms;
    MP4AtomInfoArray infos;
    MP4PropertyArray properties;
    MP4DescriptorArray descriptors;
    MP4BytesArray bytes;
    atoms.Add(nullptr);
    infos.Add(nullptr);
    properties.Add(nullptr);
    descriptors.Add(nullptr);
    bytes.Add(nullptr);
    EXPECT_EQ(atoms.Size() + infos.Size() + properties.Size() + descriptors.Size() + bytes.Size(), 5u);
}

// Element types only ever used for their width.
struct Width4G {
    char bytes[uint64_t(1) << 32];
};
struct Width8G {
    char bytes[uint64_t(1) << 33];
};

TEST(Array, ImpossibleStorageSizesFailAndChangeNothing) {
    // A count taken from a damaged file: the byte size is computed in 64 bits
    // and checked, so it is refused whole instead of wrapping to a short block.
    struct Case {
        const char* what;
        int errnum;
        std::function<void()> call;
    };
    MP4TArray<Width4G> four;
    MP4TArray<Width8G> eight;
    // The first size is (2^32 - 1) * 2^32 = 2^64 - 2^32 bytes, which fits in 64 bits but cannot be
    // allocated. The second is (2^32 - 1) * 2^33, which exceeds 64 bits and must be caught before
    // any allocation. Both give the same message, so errno tells them apart.
    Case cases[] = {
        {"beyond what can be allocated", ENOMEM, [&] { four.Resize(UINT32_MAX); }},
        {"beyond 64 bits", EOVERFLOW, [&] { eight.Resize(UINT32_MAX); }},
    };
    for (const Case& c : cases) {
        auto x = raised(c.call);
        ASSERT_TRUE(x) << c.what;
        EXPECT_EQ(x->message, "malloc failed") << c.what;
        EXPECT_EQ(x->errno_, c.errnum) << c.what;
    }
    // Size and capacity may change only once the storage exists; otherwise the index check would
    // accept elements that have no memory behind them.
    EXPECT_EQ(four.Size(), 0u);
    EXPECT_EQ(four.Capacity(), 0u);
    EXPECT_EQ(eight.Size(), 0u);
    EXPECT_EQ(eight.Capacity(), 0u);
}
