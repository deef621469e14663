/*
 * Checks that tav_wptr pointers register with the control block of the widget they track and turn
 * empty when it goes. The tests create holders in several ways, compare holder_count(), then
 * destroy the target with destroy_now() and look at the holders again. Using an empty pointer
 * throws a C string, which thrown_text() turns into a value that can be compared.
 */
#include "test_widget_fixture.h"

#include <map>
#include <string>
#include <vector>

using namespace tav_core_test;

namespace {

// A control block that no registry has taken: strong count 0.
struct unregistered : tav_ptrbase {};

// Makes tracking pointers to itself in its own constructor, which works
// because the base part has registered it already.
class self_referring : public probe {
public:
  self_referring() : self(this) {}
  tav_wptr<tav_widget> self;
};

// A widget type reached through a virtual base, as the button family is.
class virtual_child : public virtual tav_widget {
public:
  int type_id() override { return 1; }
};
class virtual_grandchild : public virtual_child {};

// Gives an empty string when nothing is thrown. Exceptions of other types pass through and fail
// the test.
std::string thrown_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "";
}

using TrackingPointers = widget_core_test;

}  // namespace

TEST_F(TrackingPointers, EmptyPointerRegistersNothingAndThrowsOnUse) {
  tav_wptr<tav_widget> empty(static_cast<tav_widget*>(nullptr));
  EXPECT_FALSE(empty);
  tav_wptr<tav_widget> copy = empty;
  copy.reset();
  copy.reset();
  EXPECT_FALSE(copy);
  EXPECT_EQ(thrown_text([&] { empty->get_value(); }), "Null pointer");
  EXPECT_EQ(thrown_text([&] { (void)*empty; }), "Null pointer");
}

TEST_F(TrackingPointers, WithoutStrongReferenceTheHolderIsRefused) {
  unregistered block;
  EXPECT_EQ(thrown_text([&] { tav_wptr<unregistered> p(&block); }), "No strong pointer yet");
  // The refused constructor never produced a pointer object, so an entry left in the block would
  // have nobody to remove it.
  EXPECT_EQ(block.holder_count(), 0u);
}

TEST_F(TrackingPointers, SelfReferenceInsideTheConstructorWorks) {
  auto* w = new self_referring;
  EXPECT_EQ(w->self.get(), w);
  EXPECT_EQ(w->holder_count(), 1u);
}

TEST_F(TrackingPointers, EveryHolderIsNulledWhenTheRegistryLetsGo) {
  auto* w = new probe;
  auto* keeper = new probe;
  tav_wptr<tav_widget> local = wp(w);
  std::vector<tav_wptr<tav_widget>> list(3, local);
  std::map<tav_wptr<tav_widget>, int> map{{local, 1}};
  keeper->linked = local;
  // Six holders: local, three in the list, the map key and keeper->linked. The temporaries used to
  // build them have already signed off.
  EXPECT_EQ(w->holder_count(), 6u);

  destroy_now(w);

  EXPECT_FALSE(local);
  for (const auto& p : list) EXPECT_FALSE(p);
  EXPECT_FALSE(map.begin()->first);
  EXPECT_FALSE(keeper->linked);
  EXPECT_EQ(thrown_text([&] { local->get_value(); }), "Null pointer");
  // Releasing or copying a nulled pointer does nothing and stays empty.
  local.reset();
  tav_wptr<tav_widget> copy = list[0];
  EXPECT_FALSE(copy);
  list.clear();
  map.clear();
}

TEST_F(TrackingPointers, AssignmentMovesTheHolderBetweenBlocks) {
  auto* a = new probe;
  auto* b = new probe;
  tav_wptr<tav_widget> p = wp(a);
  // Self-assignment must neither drop the only registration nor add a second one.
  p = p;
  EXPECT_EQ(a->holder_count(), 1u);
  p = wp(b);
  EXPECT_EQ(a->holder_count(), 0u);
  EXPECT_EQ(b->holder_count(), 1u);
  EXPECT_EQ(p.get(), b);
}

TEST_F(TrackingPointers, OrderIsByTargetAddressWithEmptyFirst) {
  auto* a = new probe;
  auto* b = new probe;
  tav_wptr<tav_widget> pa = wp(a);
  tav_wptr<tav_widget> pb = wp(b);
  tav_wptr<tav_widget> none;
  EXPECT_TRUE(none < pa);
  EXPECT_TRUE(none < pb);
  // The addresses are compared as integers because < on pointers to unrelated objects has no
  // specified result.
  EXPECT_EQ(pa < pb, reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b));
  EXPECT_TRUE(pa == wp(a));
  EXPECT_TRUE(pa != pb);
}

TEST_F(TrackingPointers, DerivedPointersShareTheWidgetsBlockThroughAVirtualBase) {
  auto* w = new virtual_grandchild;
  tav_wptr<virtual_grandchild> typed(w);
  tav_wptr<tav_widget> base = typed;
  // Converting to the virtual base may change the address, so the expected value is converted in
  // the same way.
  EXPECT_EQ(base.get(), static_cast<tav_widget*>(w));
  EXPECT_EQ(w->holder_count(), 2u);
  destroy_now(w);
  EXPECT_FALSE(typed);
  EXPECT_FALSE(base);
}
