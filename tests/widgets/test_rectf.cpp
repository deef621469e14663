/*
 * Checks the rectangle type's geometry on plain numbers: overlap and intersection, the operations
 * that change a rectangle in place, equality and point tests. Touching edges count as overlapping,
 * and corners may be given in either order for some operations.
 */
#include <widgets/tav_rectf.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expect_rect(const t_rectf& r, float x1, float y1, float x2, float y2) {
  EXPECT_FLOAT_EQ(r.x1, x1);
  EXPECT_FLOAT_EQ(r.y1, y1);
  EXPECT_FLOAT_EQ(r.x2, x2);
  EXPECT_FLOAT_EQ(r.y2, y2);
}

struct overlap_case {
  t_rectf a, b;
  bool overlaps;
  t_rectf intersection;
};

TEST(Rectf, OverlapAndIntersection) {
  const overlap_case cases[] = {
      {{0, 0, 1, 1}, {1, 0, 2, 1}, true, {1, 0, 1, 1}},            // shared edge
      {{0, 0, 1, 1}, {2, 2, 3, 3}, false, {0, 0, 0, 0}},           // apart
      {{0, 0, 1, 1}, {1, 1, 2, 2}, true, {1, 1, 1, 1}},            // touching corners
      {{0, 0, 4, 4}, {1, 1, 2, 2}, true, {1, 1, 2, 2}},            // inside
      {{-1, -1, 1, 1}, {0, -3, 3, 0.5f}, true, {0, -1, 1, 0.5f}},  // crossing
      {{0, 0, 1, 1}, {0, 1.01f, 1, 2}, false, {0, 0, 0, 0}},       // just above
  };
  // Overlap is asked both ways round because it must not depend on which rectangle is the
  // receiver. Rectangles that are apart give an all-zero intersection, so only overlaps() tells
  // that from a real point at the origin.
  for (const overlap_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.b.x1 << "," << c.b.y1 << "," << c.b.x2 << "," << c.b.y2);
    EXPECT_EQ(c.a.overlaps(c.b), c.overlaps);
    EXPECT_EQ(c.b.overlaps(c.a), c.overlaps);
    EXPECT_EQ(c.a.intersection(c.b), c.intersection);
  }
}

TEST(Rectf, InPlaceOperations) {
  t_rectf r{2, 5, -1, 3};
  // The smaller coordinate on each axis, -1 and 3, is subtracted from both corners, so the swapped
  // corner order is kept.
  r.move_to_origin();
  expect_rect(r, 3, 2, 0, 0);

  r = {0, 0, 4, 2};
  // The rectangle moves back by half its size, 2 and 1, so its old lower corner becomes its
  // centre.
  r.center_on_corner();
  expect_rect(r, -2, -1, 2, 1);

  r = {0, 0, 4, 2};
  r.inset(0.5f);
  expect_rect(r, 0.5f, 0.5f, 3.5f, 1.5f);

  r = {0, 0, 1, 1};
  r.unite({-1, 0.5f, 0.5f, 3});
  expect_rect(r, -1, 0, 1, 3);
}

TEST(Rectf, EqualityTreatsNanAsUnequal) {
  const t_rectf a{1, 2, 3, 4};
  EXPECT_TRUE(a == (t_rectf{1, 2, 3, 4}));
  EXPECT_TRUE(a != (t_rectf{1, 2, 3, 4.5f}));
  const t_rectf n{NAN, 0, 0, 0};
  // NaN differs even from itself, so a rectangle holding one is unequal to its own copy.
  EXPECT_FALSE(n == n);
  EXPECT_TRUE(n != n);
}

TEST(Rectf, ContainsInEitherCornerOrder) {
  const t_rectf r{10, 10, 0, 0};
  EXPECT_TRUE(r.contains(0, 0));
  EXPECT_TRUE(r.contains(10, 5));
  EXPECT_FALSE(r.contains(10.5f, 5));
  EXPECT_FALSE(r.contains(5, -0.1f));
}

}  // namespace
